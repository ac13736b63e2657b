#pragma once
// GStreamer's HTTP clients check certificates against the process's default TLS database: a
// program whose media comes from an https test server makes that database the system's
// authorities plus the server's own certificate (the bundle is written into `folder`).
#include <QFile>
#include <QString>

#include <gio/gio.h>

namespace vezl::test {

inline bool trustForMedia(const QString& pemPath, const QString& folder)
{
    QFile system(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
    QFile ours(pemPath);
    const QString bundle = folder + QStringLiteral("/authorities.pem");
    QFile out(bundle);
    if (!ours.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return false;
    if (system.open(QIODevice::ReadOnly)) out.write(system.readAll());
    out.write(ours.readAll());
    out.close();
    GError* error = nullptr;
    GTlsDatabase* database = g_tls_file_database_new(bundle.toLocal8Bit().constData(), &error);
    if (!database) {
        if (error) g_error_free(error);
        return false;
    }
    g_tls_backend_set_default_database(g_tls_backend_get_default(), database);
    g_object_unref(database);
    return true;
}

} // namespace vezl::test
