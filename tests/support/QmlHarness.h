#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

namespace vezl::test {

// Loads a QML file the way the program does and collects every warning the engine or the
// loaded objects print, so a test can fail on any of them.
class QmlHarness {
public:
    QmlHarness();
    ~QmlHarness();

    QQmlEngine& engine() { return *m_engine; }
    // Creates the component at `url` ("qrc:/..." or a file path); nullptr on failure.
    QObject* load(const QString& url);
    // The same, with the root's initial (and required) properties set before it completes.
    QObject* load(const QString& url, const QVariantMap& initialProperties);
    // Loads a scene given as QML text from a file of this harness's own, so test processes that
    // run side by side never read each other's half-written scene.
    QObject* loadText(const QByteArray& qml, const QVariantMap& initialProperties = {});
    QStringList warnings() const;

private:
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    std::unique_ptr<QTemporaryDir> m_sceneDir;
};

} // namespace vezl::test
