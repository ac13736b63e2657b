// Runs the program's window under a real X server (the test starts it under Xvfb), drives it
// with key events the way a user would, and saves screenshots of the shell, the paste-a-link
// sheet and the player's layer into the folder given as the first argument, with the on-screen
// rectangles of the items the test checks ("geometry.json"). Exits non-zero on a failed step.
#include "tests/app/App/TestAppParts.h"
#include "tests/qml/screens/ScreenDriver.h"
#include "tests/support/MediaFixtures.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString family = vezl::test::ScreenDriver::prepareApplication();
    vezl::test::ScreenDriver d(QString::fromLocal8Bit(argv[1]));

    vezl::test::TestAppParts parts;
    auto vezlApp = parts.makeApp();
    QQmlApplicationEngine engine;
    if (!d.openWindow(engine, *vezlApp)) return 3;
    QQuickWindow* window = d.window();
    d.check(family == "IBM Plex Sans Arabic", "IBM Plex Sans Arabic registered");

    d.pickFirstProfile(*vezlApp);

    // Tab through the top bar to the search tab and press it with Return.
    for (int i = 0; i < 4 && !d.hasFocus("tab_search"); ++i) d.key(Qt::Key_Tab);
    d.check(d.hasFocus("tab_search"), "Tab reaches the search tab");
    d.key(Qt::Key_Return);
    d.check(vezlApp->nav()->section() == vezl::Navigator::Section::search, "Return on a tab selects it");
    QTest::qWait(600); // the underline's glide settles
    d.record("activeUnderline", "underlineSearch");
    d.record("tab_search", "tabSearch");
    d.key(Qt::Key_1, Qt::ControlModifier);
    d.check(vezlApp->nav()->section() == vezl::Navigator::Section::home, "Ctrl+1 goes home");
    vezlApp->nav()->push(vezl::AppRoute::movieDetail(603));
    QTest::qWait(600); // the back button's slot opens and the tabs and underline move over
    d.record("activeUnderline", "underlineHome");
    d.record("tab_home", "tabHome");
    d.record("tab_settings", "tabSettings");
    d.record("profileChip", "profileChip");
    d.record("backButton", "backButton");
    d.record("backChevron", "backChevron");
    d.record("barLogo", "logo");
    QQuickItem* logo = d.item("barLogo");
    d.check(logo && logo->property("font").value<QFont>().pixelSize() == 18, "the logo is 18 points high");
    d.record("profileAvatar", "chipAvatar");
    d.record("profileSymbol", "chipSymbol");
    d.record("profileName", "chipName");
    d.record("profileChevron", "chipChevron");
    d.record("appMenuBar", "menuBar");
    d.shoot("shell.png");

    // The bar's tooltips show under the pointer's control, never over the menu bar's titles.
    const auto tooltipOver = [&](const char* name, const char* key) {
        QQuickItem* target = d.item(name);
        if (!target) return;
        QTest::mouseMove(window, target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        QQuickItem* tip = nullptr;
        // A control's own tooltip is the window's; the attached one is shared through the engine.
        d.check(d.waitFor(
                    [&] {
                        for (QObject* o : window->findChildren<QObject*>() + engine.findChildren<QObject*>()) {
                            if (o->inherits("QQuickToolTip") && o->property("visible").toBool() &&
                                o->property("opacity").toDouble() > 0.99)
                                tip = o->property("background").value<QQuickItem*>();
                        }
                        return tip != nullptr;
                    },
                    3000),
                "the tooltip shows");
        if (!tip) return;
        const QRectF r = tip->mapRectToScene(QRectF(0, 0, tip->width(), tip->height()));
        std::fprintf(stderr, "%s tooltip at %.0f,%.0f %.0fx%.0f\n", name, r.x(), r.y(), r.width(), r.height());
        QQuickItem* bar = d.item("appMenuBar");
        const QRectF menu = bar ? bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height())) : QRectF();
        d.check(!r.intersects(menu), (std::string(name) + ": its tooltip leaves the menu bar clear").c_str());
        d.shoot((std::string("tooltip-") + key + ".png").c_str(), 100);
        QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 2));
        QTest::qWait(300);
    };
    tooltipOver("backButton", "back");
    tooltipOver("profileChip", "profile");

    // Ctrl+O opens the sheet with the field focused; a refused scheme shows its message.
    d.key(Qt::Key_O, Qt::ControlModifier);
    d.check(window->findChild<QObject*>("resolveSheet") != nullptr, "Ctrl+O opens the paste sheet");
    d.type("ftp://example.org/a.mkv");
    d.check(d.item("linkMessage") != nullptr, "a refused link shows a message");
    d.key(Qt::Key_Return);
    d.check(!vezlApp->playback(), "Return on a refused link does nothing");
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("https://cdn.example.org/film.mkv");
    d.record("resolveSheet", "sheet");
    d.record("linkField", "field");
    d.record("cancelButton", "cancel");
    d.record("playButton", "play");
    d.shoot("paste-sheet.png");
    d.key(Qt::Key_Return);
    d.check(vezlApp->playback() && vezlApp->playback()->url() &&
                *vezlApp->playback()->url() == QUrl("https://cdn.example.org/film.mkv"),
            "Return plays the pasted link");
    d.shoot("player.png");
    d.key(Qt::Key_Escape);
    d.check(!vezlApp->playback(), "Escape closes the player");
    d.check(vezlApp->nav()->depth() == 1, "the catalogue path is unchanged");

    // A pasted local file plays for real: the engine remuxes it, serves it on loopback and
    // GStreamer shows it.
    d.key(Qt::Key_O, Qt::ControlModifier);
    d.type(QString::fromStdString(vezl::test::mediaFixture("h264-aac-10s.mp4").string()));
    d.key(Qt::Key_Return);
    const bool playing = d.waitFor(
        [&] {
            QObject* model = window->findChild<QObject*>("playerModel");
            return model && model->property("everPlayed").toBool() && model->property("position").toDouble() > 1.5;
        },
        40000);
    d.check(playing, "a pasted local file plays");
    d.shoot("player-playing.png", 800);
    // The player page hands the picture-in-picture panel its window: p opens it for real.
    d.key(Qt::Key_P);
    const auto floating = [] {
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (w->objectName() == QLatin1String("pipWindow") && w->isVisible()) return true;
        }
        return false;
    };
    d.check(d.waitFor(floating, 5000), "p floats the playing picture in its own window");
    d.check(d.waitFor([&] { return d.item("pipPlaceholder") != nullptr; }, 3000), "the player shows its placeholder");
    d.click("pipReturnButton");
    d.check(d.waitFor([&] { return !floating(); }, 3000), "the placeholder's button brings the picture back");
    d.key(Qt::Key_Escape);
    d.check(!vezlApp->playback(), "Escape closes the playing player");

    return d.finish();
}
