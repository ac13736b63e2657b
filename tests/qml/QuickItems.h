#pragma once
// Finding items in a loaded scene. Items made by a Repeater have no QObject parent, so they are
// found through the visual tree.
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QString>

namespace vezl::test {

// The first item named `name` at or under `root`, depth first; nullptr when there is none.
inline QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

// The drawn tests paint with Qt Quick's software renderer, chosen once per process before its
// first window.
inline void useSoftwareRenderer()
{
    static const bool chosen = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    Q_UNUSED(chosen);
}

// The Flickable an item scrolls in, if any.
inline QQuickItem* scrollerOf(QQuickItem* i)
{
    for (QQuickItem* p = i ? i->parentItem() : nullptr; p; p = p->parentItem()) {
        if (p->inherits("QQuickFlickable")) return p;
    }
    return nullptr;
}

} // namespace vezl::test
