#!/usr/bin/env bash
# Lists the C++ symbols libKVS defines in its dynamic table and fails on any that does not
# belong to one of the exported classes (vtables, type info and Qt meta-objects included).
set -u
lib="$1"
allowed='CloudDriveBase|ZNTKVS|MetaDataBase|MetaData|Bucket|BucketObject|ZNTXMLReader|KVSBucketListXMLReader|KVSObjectListXMLReader'
symbols=$(nm -D --defined-only -C "$lib" | awk '{ $1=""; $2=""; sub(/^  /, ""); print }')
bad=$(printf '%s\n' "$symbols" | grep -v -E "^(vtable for |typeinfo for |typeinfo name for |non-virtual thunk to )?($allowed)(::|$)" \
      | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' | grep -v '^$')
if [ -n "$bad" ]; then
    echo "libKVS exports symbols outside its interface:"
    printf '%s\n' "$bad"
    exit 1
fi
for cls in CloudDriveBase ZNTKVS MetaData KVSObjectListXMLReader; do
    printf '%s\n' "$symbols" | grep -q "^$cls::" || { echo "missing exported class $cls"; exit 1; }
done
echo "libKVS exports only its interface classes"
