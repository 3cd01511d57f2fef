#!/bin/sh
# Every tr() text of the sources must have a Russian translation in the committed catalogue.
# Runs lupdate over the sources into a scratch copy and fails on any text left unfinished.
set -eu
lupdate=$1
source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$source_dir/translations/hostalyxd_ru.ts" "$scratch/check.ts"
cd "$source_dir"
"$lupdate" -silent -I . -locations none -no-obsolete main.cpp general.cpp tcpserver.cpp tcpserver_replies.cpp udpserver.cpp workers -ts "$scratch/check.ts"
missing=$(grep -B1 'type="unfinished"' "$scratch/check.ts" | grep '<source>' || true)
if [ -n "$missing" ]; then
    echo "texts without a translation:"
    echo "$missing"
    exit 1
fi
echo "every text has a translation"
