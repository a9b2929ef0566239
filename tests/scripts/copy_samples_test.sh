#!/usr/bin/env bash
# The run command's copy of the samples into its run folder: a file the user
# keeps there under a sample's name survives every start.
#   copy_samples_test.sh COPY_SCRIPT
set -euo pipefail

copy=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() {
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}

mkdir "$work/samples" "$work/run"
for name in fruit.jpg lena.jpg spider.jpg "two words.bmp"; do echo "sample $name" > "$work/samples/$name"; done
echo "the user's own fruit" > "$work/run/fruit.jpg"
ln -s "$work/nowhere.jpg" "$work/run/spider.jpg"

"$copy" "$work/samples" "$work/run"
expect "the user's fruit.jpg is kept" grep -qx "the user's own fruit" "$work/run/fruit.jpg"
expect "a missing sample is copied" cmp -s "$work/samples/lena.jpg" "$work/run/lena.jpg"
expect "a name with a blank is copied" cmp -s "$work/samples/two words.bmp" "$work/run/two words.bmp"
expect "a link of a sample's name is left alone" test -L "$work/run/spider.jpg"
expect "nothing is written through it" test ! -e "$work/nowhere.jpg"

echo "changed by the user" > "$work/run/lena.jpg"
"$copy" "$work/samples" "$work/run"
expect "a copied sample the user changed is kept at the next start" grep -qx "changed by the user" "$work/run/lena.jpg"

"$copy" "$work/samples" "$work/fresh"
for name in fruit.jpg lena.jpg spider.jpg "two words.bmp"; do
  expect "a new run folder gets $name" cmp -s "$work/samples/$name" "$work/fresh/$name"
done

expect "no samples is an error, not a silent start without them" \
  bash -c '! "$0" "$1/empty" "$1/run" 2> /dev/null' "$copy" "$work"

exit $((failures > 0))
