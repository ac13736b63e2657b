// The profile chip both top bars show, drawn for real on the offscreen platform, right to left:
// with a profile and without one.
#include "app/App/ProfileBadge.h"
#include "app/App/VezlApp.h"
#include "tests/qml/QuickItems.h"
#include "tests/support/EventLoop.h"
#include "tests/support/QmlHarness.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "VezlQmlPlugins.h"

using vezl::test::findItem;

namespace {

// Fixture that draws two ProfileChip items in a mirrored 400 by 120 window: one bound to the
// badge, one with no profile, stacked against the right edge.
struct Chips {
    vezl::test::QmlHarness harness;
    QQuickWindow* window = nullptr;

    explicit Chips(const vezl::ProfileBadge& badge)
    {
        // Chosen before any window is created, since a Quick window fixes its graphics backend
        // when it is made.
        vezl::test::useSoftwareRenderer();
        vezl::VezlApp::prepareEngine(harness.engine(), QStringLiteral(":/icons"));
        // The badge is handed in as the window's required property; on failure window stays null
        // and the test asserts on it.
        window = qobject_cast<QQuickWindow*>(harness.loadText(R"(import QtQuick
import QtQuick.Window
import Vezl.UI
import Vezl.App
import Vezl.Shell
Window {
    id: root
    required property profileBadge badge
    width: 400
    height: 120
    visible: true
    color: Brand.surface
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    Column {
        anchors.right: parent.right
        spacing: 20
        ProfileChip { objectName: "someone"; profile: root.badge }
        ProfileChip { objectName: "nobody" }
    }
})",
                                                              {{"badge", QVariant::fromValue(badge)}}));
        // The exposure result is ignored; the extra 100 ms lets the first frame be drawn before
        // grabWindow reads pixels.
        if (window) (void)QTest::qWaitForWindowExposed(window);
        vezl::test::spinFor(std::chrono::milliseconds(100));
    }
    QQuickItem* item(const char* chip, const char* part) const
    {
        // The part is found inside the named chip's subtree, so the two chips' same-named parts
        // never get confused.
        return findItem(findItem(window->contentItem(), QString::fromLatin1(chip)), QString::fromLatin1(part));
    }
    // Scene coordinates let parts of both chips be compared in a single frame.
    QRectF rect(QQuickItem* i) const { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); }
};

} // namespace

TEST(ProfileChip, AvatarNameAndChevronWithAProfileAndThePlainPersonWithout)
{
    vezl::ProfileBadge badge;
    badge.id = QStringLiteral("you");
    badge.name = QStringLiteral("ليلى");
    badge.avatarSymbol = QStringLiteral("star.fill");
    // An exact colour, so the grabbed circle pixel can be compared with it by equality.
    badge.color = QColor(0xE5, 0x09, 0x14);
    Chips c(badge);
    ASSERT_TRUE(c.window) << c.harness.warnings().join('\n').toStdString();
    const QImage shot = c.window->grabWindow();

    for (const char* chip : {"someone", "nobody"}) {
        SCOPED_TRACE(chip);
        QQuickItem* avatar = c.item(chip, "profileAvatar");
        QQuickItem* chevron = c.item(chip, "profileChevron");
        ASSERT_TRUE(avatar && chevron);
        EXPECT_EQ(c.rect(avatar).size(), QSizeF(26, 26));
        EXPECT_EQ(c.rect(c.item(chip, "profileSymbol")).size(), QSizeF(12, 12));
        EXPECT_EQ(chevron->property("symbol").toString(), "chevron.up.chevron.down");
        // Under mirroring the avatar sits to the right of the chevron.
        EXPECT_GT(c.rect(avatar).left(), c.rect(chevron).right()) << "the avatar leads, the chevron ends the chip";
    }
    // The circle: the profile's colour, or grey-blue 0x37474F with a plain person without one.
    const auto circle = [&](const char* chip) {
        const QRectF r = c.rect(c.item(chip, "profileAvatar"));
        // Samples 4 points inside the avatar's left edge at mid-height, well within the 26-point
        // circle.
        return QColor(shot.pixel(QPointF(r.left() + 4, r.center().y()).toPoint()));
    };
    EXPECT_EQ(circle("someone"), badge.color);
    EXPECT_EQ(circle("nobody"), QColor(0x37, 0x47, 0x4F));
    EXPECT_EQ(c.item("someone", "profileSymbol")->property("symbol").toString(), "star.fill");
    EXPECT_EQ(c.item("nobody", "profileSymbol")->property("symbol").toString(), "person.fill");
    // The name in the muted ink; none without a profile, and then the chevron follows the
    // avatar 7 points on.
    QQuickItem* name = c.item("someone", "profileName");
    ASSERT_TRUE(name && name->isVisible());
    // 179, 179, 179 is the muted ink the name must use.
    EXPECT_EQ(name->property("color").value<QColor>(), QColor(179, 179, 179));
    EXPECT_FALSE(c.item("nobody", "profileName") && c.item("nobody", "profileName")->isVisible());
    // With no name shown, the chevron sits 7 points from the avatar, the same gap the name keeps
    // on each side.
    EXPECT_NEAR(c.rect(c.item("nobody", "profileAvatar")).left() - c.rect(c.item("nobody", "profileChevron")).right(),
                7, 0.5);
    EXPECT_TRUE(c.harness.warnings().isEmpty()) << c.harness.warnings().join('\n').toStdString();
}
