#include "platform/highgui_saving.h"

#include <optional>
#include <sstream>

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QGraphicsView>
#include <QShortcut>
#include <QWidget>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>

#include "platform/image_files.h"

namespace wb {

namespace {

// Long enough to read; the pixel readout under the pointer comes back after it.
constexpr int messageMs = 8000;

// "Obrazky (*.bmp *.jpg ...)" for the formats the library writes.
QString fileFilter() {
    std::istringstream formats(imageFormats());
    std::string patterns;
    for (std::string extension; std::getline(formats, extension, ',');) {
        const auto start = extension.find_first_not_of(' ');
        patterns += (patterns.empty() ? "*." : " *.") + extension.substr(start);
    }
    return QString::fromStdString("Obrazky (" + patterns + ");;Vsechny soubory (*)");
}

}  // namespace

void replaceHighguiSave(QWidget& window, const std::function<void()>& save) {
    auto* view = window.findChild<QGraphicsView*>();
    // Asked by name: highgui's view is no public class.
    if (view == nullptr || view->metaObject()->indexOfSlot("saveView()") < 0) return;
    for (QAction* action : window.findChildren<QAction*>()) {
        if (QObject::disconnect(action, SIGNAL(triggered()), view, SLOT(saveView()))) {
            QObject::connect(action, &QAction::triggered, &window, save);
        }
    }
    for (QShortcut* shortcut : window.findChildren<QShortcut*>()) {
        if (QObject::disconnect(shortcut, SIGNAL(activated()), view, SLOT(saveView()))) {
            QObject::connect(shortcut, &QShortcut::activated, &window, save);
        }
    }
}

void saveThroughDialog(QWidget& window, const std::string& name, const cv::Mat& image) {
    const QString chosen = QFileDialog::getSaveFileName(&window, QString::fromStdString("Ulozit image z okna " + name),
                                                        QString::fromStdString(name + ".png"), fileFilter());
    if (chosen.isEmpty()) return;
    // As the user sees it from where the program runs: the dialog gives the whole path.
    const std::string file = QDir::current().relativeFilePath(chosen).toLocal8Bit().toStdString();
    std::string message;
    if (!cv::haveImageWriter(file)) {
        message = "Image neulozen: " + file + " nema priponu formatu, ktery lze zapsat (" + imageFormats() + ")";
    } else if (const std::optional<std::string> problem =
                   ImageFiles(".", ImageFiles::Recall::none).write(file, image)) {
        message = "Image se nepodarilo ulozit do " + file + " (" + *problem + ")";
    } else {
        message = "Image ulozen do " + file;
    }
    cv::displayStatusBar(name, message, messageMs);
}

}  // namespace wb
