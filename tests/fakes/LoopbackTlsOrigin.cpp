#include "tests/fakes/LoopbackTlsOrigin.h"

#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <utility>

namespace {

// Runs write on a memory BIO and copies out what it collected. An empty result means that the BIO
// could not be made or that write did not return 1.
QByteArray pemOf(const std::function<int(BIO *)> &write)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || write(bio.get()) != 1)
        return QByteArray();
    char *data = nullptr;
    // data points into the BIO's own buffer, so the bytes must be copied before bio is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(size));
}

// A P-256 key and a certificate for 127.0.0.1 signed with it, both in PEM form.
bool makeSelfSignedCertificate(QByteArray &certificatePem, QByteArray &keyPem)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    if (!key || !cert)
        return false;
    // The field counts from zero: 2 means X.509 version 3, the one that may carry extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
    // Each certificate its own name: a client trusting two fakes' certificates from one file finds
    // an issuer by name, and would take one for the other.
    const QByteArray unit = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    X509_NAME_add_entry_by_txt(
        name, "OU", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(unit.constData()), -1, -1, 0);
    // The issuer is the subject itself, copied once both entries are in; copied earlier, it would
    // lack the OU and no longer match.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> altName(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1"), &X509_EXTENSION_free);
    if (!altName || X509_add_ext(cert.get(), altName.get(), -1) != 1)
        return false;
    // Signing comes last because the signature covers all that is set above.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return false;
    certificatePem = pemOf([&](BIO *bio) { return PEM_write_bio_X509(bio, cert.get()); });
    keyPem = pemOf([&](BIO *bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return !certificatePem.isEmpty() && !keyPem.isEmpty();
}

} // namespace

LoopbackTlsOrigin::LoopbackTlsOrigin(QByteArray body)
    : m_body(std::move(body))
{ }

bool LoopbackTlsOrigin::makeServerConfiguration(QSslConfiguration &configuration, QByteArray &certificatePem)
{
    QByteArray keyPem;
    if (!makeSelfSignedCertificate(certificatePem, keyPem))
        return false;
    configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(certificatePem, QSsl::Pem));
    configuration.setPrivateKey(QSslKey(keyPem, QSsl::Ec, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return true;
}

bool LoopbackTlsOrigin::start()
{
    QSslConfiguration configuration;
    QByteArray certificatePem;
    if (!makeServerConfiguration(configuration, certificatePem))
        return false;
    m_server.setSslConfiguration(configuration);
    // start() reaches listen() only after these connections, so no client can arrive unserved or
    // uncounted.
    QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] { serve(); });
    QObject::connect(
        &m_server, &QSslServer::startedEncryptionHandshake, &m_server, [this](QSslSocket *socket) {
            ++m_begun;
            // Counted once, whichever comes first: the client's leaving or the server's dropping it.
            auto counted = std::make_shared<bool>(false);
            const auto end = [this, counted] {
                if (!std::exchange(*counted, true))
                    ++m_ended;
            };
            QObject::connect(socket, &QAbstractSocket::disconnected, &m_server, end);
            QObject::connect(socket, &QObject::destroyed, &m_server, end);
        });
    // No port is given, so the system picks a free one; url() is of use only after this.
    return m_server.listen(QHostAddress::LocalHost);
}

QString LoopbackTlsOrigin::url(const QString &path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void LoopbackTlsOrigin::serve()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // Answers once the head of the request is in.
            if (!socket->peek(socket->bytesAvailable()).contains("\r\n\r\n"))
                return;
            // peek() left the bytes in place, so a head that came in pieces was looked at whole;
            // now they are dropped.
            socket->readAll();
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
            // Closes only after the answer has been written out.
            socket->disconnectFromHost();
        });
    }
}
