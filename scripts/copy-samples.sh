#!/usr/bin/env bash
# Copies each sample image into the folder the workbench runs in, unless that
# folder holds a file of the sample's name already: it may be the user's own
# picture, or a result they made from the sample.
#   scripts/copy-samples.sh SAMPLES_FOLDER RUN_FOLDER
set -euo pipefail

samples=$1
run=$2
mkdir -p "$run"
for sample in "$samples"/*; do
  target="$run/$(basename "$sample")"
  # A dangling link counts too: cp would write through it.
  if [[ ! -e "$target" && ! -L "$target" ]]; then
    cp "$sample" "$target"
  fi
done
