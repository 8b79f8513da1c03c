#!/usr/bin/env bash
# make_seeds.sh BUILD_DIR OUT_DIR: writes the fuzz seed corpora with the
# seed program of a build (libjpeg-turbo encodes the JPEG files).
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
mkdir -p "$out"
"$build/tests/fuzz/zv_fuzz_make_seeds" "$out"
