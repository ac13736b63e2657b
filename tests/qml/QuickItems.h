#pragma once
// Finding items in a loaded scene. Items made by a Repeater have no QObject parent, so they are
// found through the visual tree.
#include <QQuickItem>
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

// The Flickable an item scrolls in, if any.
inline QQuickItem* scrollerOf(QQuickItem* i)
{
    for (QQuickItem* p = i ? i->parentItem() : nullptr; p; p = p->parentItem()) {
        if (p->inherits("QQuickFlickable")) return p;
    }
    return nullptr;
}

} // namespace vezl::test
