/*
 * Makes a one-hour self-signed P-256 certificate for a host with OpenSSL, and returns it and its
 * unencrypted private key as PEM text; pemOf() renders each object through a memory BIO.
 */
#include "SelfSignedCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <utility>

namespace testsupport {

namespace {

// Runs the writer into a memory BIO and copies out its bytes before the BIO is freed.
std::string pemOf(int (*write)(BIO*, void*), void* object)
{
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio, object);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(length));
    BIO_free(bio);
    return text;
}

bool isIPv4Address(const std::string& host)
{
    in_addr ignored {};
    return ::inet_pton(AF_INET, host.c_str(), &ignored) == 1;
}

}

SelfSignedCertificate SelfSignedCertificate::forHost(const std::string& host)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    // A version field of 2 means X.509 v3, which extensions need.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from a minute ago to an hour ahead, so a small clock difference does not reject it.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0);
    // The issuer is the subject, and the extension context below names the certificate as both, so
    // it signs itself.
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    std::string alternativeName = (isIPv4Address(host) ? "IP:" : "DNS:") + host;
    for (auto [nid, value] : { std::pair { NID_subject_alt_name, alternativeName.c_str() }, std::pair { NID_basic_constraints, "critical,CA:TRUE" } }) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
    X509_sign(certificate, key, EVP_sha256());
    // The key is written with no cipher or passphrase.
    SelfSignedCertificate result {
        pemOf([](BIO* bio, void* object) { return PEM_write_bio_X509(bio, static_cast<X509*>(object)); }, certificate),
        pemOf([](BIO* bio, void* object) { return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(object), nullptr, nullptr, 0, nullptr, nullptr); }, key),
    };
    X509_free(certificate);
    EVP_PKEY_free(key);
    return result;
}

}
