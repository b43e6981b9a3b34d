#!/usr/bin/env bash
# Makes the test PKI of the test suite: a root (the test build's built-in root), an intermediate,
# the code signers the trust tests need and a TLS server certificate for 127.0.0.1 and localhost.
# The output is committed; run again only to change the PKI (every key and certificate is replaced).
set -euo pipefail
cd "$(dirname "$0")"

export PKI_WORK
PKI_WORK=$(mktemp -d)
trap 'rm -rf "$PKI_WORK"' EXIT
mkdir "$PKI_WORK/new"
: >"$PKI_WORK/index.txt"
echo 1000 >"$PKI_WORK/serial"

START=20240101000000Z
END=20991231235959Z

key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null; }

# sign NAME SUBJECT EXTENSION ISSUER [START END]
sign() {
    local name=$1 subject=$2 ext=$3 issuer=$4 start=${5:-$START} end=${6:-$END}
    key "$name"
    openssl req -new -config pki.cnf -key "$name.key" -subj "$subject" -out "$PKI_WORK/$name.csr"
    openssl ca -batch -notext -config pki.cnf -preserveDN -extfile pki.cnf -extensions "$ext" \
        -cert "$issuer.pem" -keyfile "$issuer.key" -startdate "$start" -enddate "$end" \
        -in "$PKI_WORK/$name.csr" -out "$name.pem" 2>/dev/null
}

key root
openssl req -new -config pki.cnf -key root.key -subj "/C=SK/O=Orvena Test/CN=Orvena Test Root CA" \
    -out "$PKI_WORK/root.csr"
openssl ca -batch -notext -selfsign -config pki.cnf -extfile pki.cnf -extensions v3_root \
    -keyfile root.key -startdate $START -enddate $END -in "$PKI_WORK/root.csr" -out root.pem 2>/dev/null

sign intermediate "/C=SK/O=Orvena Test/CN=Orvena Test Code Signing CA" v3_intermediate root
sign intermediate-serverauth "/C=SK/O=Orvena Test/CN=Orvena Test Server CA" v3_intermediate_serverauth root

vendor="/C=SK/O=Orvena Test/CN=Orvena Test Vendor"
sign signer "$vendor" v3_signer intermediate
sign signer-plain "$vendor" v3_plain intermediate
sign signer-anyeku "$vendor" v3_anyeku intermediate
sign signer-noeku "$vendor" v3_noeku intermediate
sign signer-serverauth "$vendor" v3_serverauth intermediate
sign signer-twocn "/C=SK/O=Orvena Test/CN=Orvena Test Vendor/CN=Second Vendor" v3_plain intermediate
sign signer-expired "$vendor" v3_plain intermediate 20200101000000Z 20210101000000Z
sign signer-othercn "/C=SK/O=Orvena Test/CN=Other Vendor" v3_plain intermediate
sign signer-othercountry "/C=CZ/O=Orvena Test/CN=Orvena Test Vendor" v3_plain intermediate
sign signer-under-serverauth-ca "$vendor" v3_plain intermediate-serverauth
for r in id idany version name url urlhost invalid invalid2 empty garbage notstring badutf badelement \
    set three oidstring swapped; do
    sign "signer-r-$r" "$vendor" "v3_r_$r" intermediate
done

sign server "/C=SK/O=Orvena Test/CN=127.0.0.1" v3_server intermediate
cat server.pem intermediate.pem >server-chain.pem

# A signer that no test root knows: its own self-signed authority.
key foreign-root
openssl req -new -x509 -config pki.cnf -key foreign-root.key -subj "/CN=Foreign Root" -days 36500 \
    -extensions v3_root -out foreign-root.pem
sign signer-foreign "$vendor" v3_plain foreign-root
# An empty revocation list of the intermediate.
openssl ca -batch -config pki.cnf -gencrl -cert intermediate.pem -keyfile intermediate.key -crldays 36500 \
    -out intermediate-crl.pem 2>/dev/null
echo "test PKI written to $(pwd)"
