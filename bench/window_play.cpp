// The real program's window playing pasted links, for window-play and many-plays: the same
// application object, QML and player page as `vezl` (main.cpp), with the links handed to the
// application as the paste sheet hands them over.
//
//   bench_window_play play SECONDS URL
//       plays URL for SECONDS once the window shows, then prints the CPU seconds of the play
//       ("play_cpu=S frames=N") and the busiest threads ("thread NAME S").
//   bench_window_play plays SECONDS URL...
//       plays each URL SECONDS, closing the player between them; after each close prints
//       "play N rss_kib=R threads=T fds=F" (and "play 0 ..." before the first).
#include "app/App/AppDelegate.h"
#include "app/App/VezlApp.h"
#include "app/Data/Persistence/ProfileStore.h"
#include "app/Domain/PlaybackTarget.h"
#include "platform/Dispatch/EndDispatch.h"
#include "platform/System/BundleInfo.h"
#include "platform/System/FontRegistry.h"
#include "platform/System/MallocArenas.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QVideoSink>
#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "VezlQmlPlugins.h"

namespace {

// utime + stime of /proc/self/task/<tid>/stat (or the process's own), in seconds.
double cpuOf(const QString& statPath, QString* name = nullptr)
{
    QFile file(statPath);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = file.readAll();
    const int open = text.indexOf('('), close = text.lastIndexOf(')');
    if (name) *name = QString::fromUtf8(text.mid(open + 1, close - open - 1));
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // Fields after the name: state is [0]; utime [11], stime [12].
    if (fields.size() < 13) return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

std::vector<std::pair<QString, double>> threadCpu()
{
    std::vector<std::pair<QString, double>> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QString name;
        const double cpu = cpuOf(tasks.filePath(tid) + QStringLiteral("/stat"), &name);
        if (tid.toLongLong() == getpid()) name += QStringLiteral(" (main)");
        out.emplace_back(name, cpu);
    }
    return out;
}

void printStatus(int play)
{
    long rss = 0, threads = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) rss = line.mid(6).trimmed().split(' ').first().toLong();
            if (line.startsWith("Threads:")) threads = line.mid(8).trimmed().toLong();
        }
    }
    const auto fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size();
    std::printf("play %d rss_kib=%ld threads=%ld fds=%lld\n", play, rss, threads, static_cast<long long>(fds));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s play|plays SECONDS URL...\n", argv[0]);
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const int spanMs = int(std::atof(argv[2]) * 1000);
    QStringList urls;
    for (int i = 3; i < argc; ++i) urls << QString::fromLocal8Bit(argv[i]);

    plat::boundMallocArenas();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("vezl");
    QGuiApplication::setOrganizationName("vezl");
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    QQuickStyle::setStyle("Basic");

    const int code = [&] {
        vezl::VezlApp::Parts parts{vezl::AppEnvironment::Storage::standard(), {}};
        vezl::VezlApp vezlApp(std::move(parts));
        // A fresh home: one grown-up profile, picked, so the shell (and the player over it) shows.
        const auto profile = vezlApp.env()->profiles().create(QStringLiteral("Bench"), QStringLiteral("person"),
                                                              0x3366ccu, false, std::nullopt);
        vezlApp.activateProfile(profile.id);
        vezl::AppDelegate delegate(vezlApp.env()->standardDefaults(), plat::NotificationCenter::defaultCenter());
        delegate.applicationDidFinishLaunching();
        const auto family = plat::FontRegistry::registerDirectory(":/fonts");
        if (!family.isEmpty()) QGuiApplication::setFont(QFont(family));

        QQmlApplicationEngine engine;
        vezl::VezlApp::prepareEngine(engine, QStringLiteral(":/icons"));
        engine.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&vezlApp)}});
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vezl/Main.qml")));
        if (engine.rootObjects().isEmpty()) return 1;
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        delegate.setUpWindow(window);

        std::uint64_t frames = 0, pictures = 0;
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; });
        // The pictures the player's video output was given (its sink's frame changes), found once
        // the player page is up.
        QPointer<QVideoSink> sink;
        const auto findSink = [&] {
            if (sink) return;
            std::vector<QQuickItem*> items{window->contentItem()};
            while (!items.empty()) {
                QQuickItem* item = items.back();
                items.pop_back();
                if (auto* found = item->property("videoSink").value<QVideoSink*>()) {
                    sink = found;
                    QObject::connect(sink, &QVideoSink::videoFrameChanged, window, [&pictures] { ++pictures; });
                    return;
                }
                const auto children = item->childItems();
                items.insert(items.end(), children.begin(), children.end());
            }
        };
        QObject::connect(window, &QQuickWindow::frameSwapped, window, findSink);
        // With WINDOW_PLAY_TRACE set, frames drawn and pictures given each second.
        QTimer trace;
        if (qEnvironmentVariableIsSet("WINDOW_PLAY_TRACE")) {
            QObject::connect(&trace, &QTimer::timeout, &app,
                             [&, lastFrames = std::uint64_t(0), lastPictures = std::uint64_t(0), lastCpu = 0.0]() mutable {
                                 const double cpu = cpuOf(QStringLiteral("/proc/self/stat"));
                                 std::printf("second frames=%llu pictures=%llu cpu=%.2f\n",
                                             static_cast<unsigned long long>(frames - lastFrames),
                                             static_cast<unsigned long long>(pictures - lastPictures), cpu - lastCpu);
                                 std::fflush(stdout);
                                 lastFrames = frames;
                                 lastPictures = pictures;
                                 lastCpu = cpu;
                             });
            trace.start(1000);
        }

        int next = 0;
        double cpuAtPlay = 0;
        std::uint64_t framesAtPlay = 0, picturesAtPlay = 0;
        std::function<void()> playNext;
        playNext = [&] {
            if (next >= urls.size()) {
                QCoreApplication::quit();
                return;
            }
            vezlApp.setPlayback(vezl::PlaybackTarget::direct(QUrl(urls[next++])));
            cpuAtPlay = cpuOf(QStringLiteral("/proc/self/stat"));
            framesAtPlay = frames;
            picturesAtPlay = pictures;
            // With WINDOW_PLAY_SHOT set to a file name, the window halfway through the play.
            if (const QString shot = qEnvironmentVariable("WINDOW_PLAY_SHOT"); !shot.isEmpty())
                QTimer::singleShot(spanMs / 2, window, [window, shot] { window->grabWindow().save(shot); });
            QTimer::singleShot(spanMs, &app, [&] {
                if (mode == QLatin1String("play")) {
                    std::printf("play_cpu=%.2f frames=%llu pictures=%llu\n",
                                cpuOf(QStringLiteral("/proc/self/stat")) - cpuAtPlay,
                                static_cast<unsigned long long>(frames - framesAtPlay),
                                static_cast<unsigned long long>(pictures - picturesAtPlay));
                    auto threads = threadCpu();
                    std::sort(threads.begin(), threads.end(),
                              [](const auto& a, const auto& b) { return a.second > b.second; });
                    for (std::size_t i = 0; i < std::min<std::size_t>(10, threads.size()); ++i)
                        std::printf("thread %-24s %.2f\n", qPrintable(threads[i].first), threads[i].second);
                    std::fflush(stdout);
                    QCoreApplication::quit();
                    return;
                }
                // The player closed as the user closes it; what the play left behind shows once
                // its teardown has had time to finish.
                vezlApp.setPlayback(std::nullopt);
                QTimer::singleShot(3000, &app, [&] {
                    printStatus(next);
                    playNext();
                });
            });
        };
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [&] {
                if (mode == QLatin1String("plays")) printStatus(0);
                playNext();
            },
            Qt::SingleShotConnection);
        return app.exec();
    }();
    plat::endDispatch();
    return code;
}
