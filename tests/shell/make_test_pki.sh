#!/usr/bin/env bash
# make_test_pki.sh FOLDER: a root and a certificate for 127.0.0.1 signed by
# it, made at build time and never checked in. Does nothing when they exist.
set -euo pipefail
dir=$1
[ -s "$dir/server.pem" ] && exit 0
mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 30 \
  -subj "/CN=Velaro end-to-end test root" -addext "basicConstraints=critical,CA:true" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:false\nextendedKeyUsage=serverAuth\n' >server.ext
openssl x509 -req -in server.csr -CA root.pem -CAkey root.key -CAcreateserial -out server.pem -days 30 \
  -extfile server.ext 2>/dev/null
rm -f server.csr server.ext root.srl
