#include "tests/support/QmlHarness.h"

#include <gtest/gtest.h>

#include <QQuickWindow>
#include "VezlQmlPlugins.h"

TEST(MainWindow, OpensDarkRightToLeftAtLeastTheMinimumSize)
{
    vezl::test::QmlHarness harness;
    QObject* root = harness.load("qrc:/qt/qml/Vezl/Main.qml");
    ASSERT_NE(root, nullptr) << harness.warnings().join('\n').toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root);
    ASSERT_NE(window, nullptr);
    EXPECT_GE(window->minimumWidth(), 1120);
    EXPECT_GE(window->minimumHeight(), 720);
    EXPECT_LT(window->color().lightnessF(), 0.1);
    EXPECT_TRUE(root->property("rightToLeft").toBool());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}
