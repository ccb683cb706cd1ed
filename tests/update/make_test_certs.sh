#!/usr/bin/env bash
# make_test_certs.sh <openssl> <out-dir>
# Throw-away certificates for the update tests' local HTTPS server:
#   ca.pem                the test root the checks are given
#   server.{pem,key}      127.0.0.1, signed by the test root
#   wrong-name.{pem,key}  signed by the test root, but for another host name
#   rogue-ca.pem, rogue.{pem,key}  127.0.0.1, signed by a root nobody trusts
set -euo pipefail
openssl=$1
out=$2
mkdir -p "$out"
cd "$out"
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)

root() {  # root <name> <subject>
  "$openssl" req -x509 "${ec[@]}" -keyout "$1.key" -out "$1.pem" -days 3650 \
    -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

leaf() {  # leaf <name> <root> <subjectAltName>
  "$openssl" req "${ec[@]}" -keyout "$1.key" -out "$1.csr" -subj "/CN=sorn-test" 2>/dev/null
  printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$3" > "$1.ext"
  "$openssl" x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial \
    -out "$1.pem" -days 3650 -extfile "$1.ext" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

root ca "Sorn Test Root"
root rogue-ca "Sorn Rogue Root"
leaf server ca "IP:127.0.0.1"
leaf wrong-name ca "DNS:elsewhere.test"
leaf rogue rogue-ca "IP:127.0.0.1"
