#include "app/UI/RemoteImageSurface.h"

#include "platform/UI/ImageLoader.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <cmath>

namespace vezl {

namespace {

QCoro::Task<> loadInto(QPointer<RemoteImageSurface> item, plat::ImageLoader& loader, plat::ImageLoader::Request request,
                       plat::CancelToken token, std::function<void(const plat::ImageLoader::Result&)> apply)
{
    try {
        const auto result = co_await loader.load(std::move(request), token);
        if (!item || token.isCancelled()) co_return;
        apply(result);
    } catch (const plat::CancellationError&) {
    }
}

bool sameRequest(const plat::ImageLoader::Request& a, const plat::ImageLoader::Request& b)
{
    return a.url == b.url && a.size == b.size && a.scaling == b.scaling && a.cornerRadius == b.cornerRadius &&
        a.alignment == b.alignment;
}

} // namespace

RemoteImageSurface::RemoteImageSurface(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

RemoteImageSurface::~RemoteImageSurface() { m_token.cancel(); }

void RemoteImageSurface::setUrl(const QString& url)
{
    if (url == m_url) return;
    m_url = url;
    Q_EMIT urlChanged();
    scheduleReload(Start::now);
}

void RemoteImageSurface::setFill(bool fill)
{
    if (fill == m_fill) return;
    m_fill = fill;
    Q_EMIT fillChanged();
    scheduleReload();
}

void RemoteImageSurface::setRadius(qreal radius)
{
    if (radius == m_radius) return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    scheduleReload();
}

void RemoteImageSurface::setAlignment(Qt::Alignment alignment)
{
    if (alignment == m_alignment) return;
    m_alignment = alignment;
    Q_EMIT alignmentChanged();
    scheduleReload();
}

void RemoteImageSurface::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) scheduleReload();
}

void RemoteImageSurface::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) scheduleReload();
}

void RemoteImageSurface::componentComplete()
{
    QQuickItem::componentComplete();
    scheduleReload();
}

void RemoteImageSurface::scheduleReload(Start start)
{
    if (!isComponentComplete()) return;
    // A picture the loader holds for this very frame is shown now rather than on the next turn
    // of the event loop: otherwise a page shown again paints once without its pictures and once
    // more with them.
    if (showCached()) return;
    // A new address for an item already placed is asked for at once: on the next turn its
    // download would wait behind everything this one still does, a frame painting the page
    // whose record just brought the address among it. A reload queued before, or one a later
    // change in this turn queues, leaves this load running unless the request changed.
    if (start == Start::now && currentRequest()) {
        reload();
        return;
    }
    if (m_reloadQueued) return;
    m_reloadQueued = true;
    QMetaObject::invokeMethod(this, &RemoteImageSurface::reload, Qt::QueuedConnection);
}

void RemoteImageSurface::reload()
{
    m_reloadQueued = false;
    auto request = currentRequest();
    // The load running is the one wanted now: it goes on.
    if (m_loading && request && sameRequest(*m_loading, *request)) return;
    m_loading.reset();
    m_token.cancel();
    ++m_generation;
    const QUrl url(m_url.trimmed(), QUrl::StrictMode);
    if (m_url.trimmed().isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        show({});
        setPhase(Phase::None);
        return;
    }
    if (!plat::ImageLoader::accepts(url)) {
        show({});
        setPhase(Phase::Failed);
        return;
    }
    if (!request) return; // loads once it has a frame
    auto& loader = plat::ImageLoader::of(*qmlEngine(this));
    if (const auto hit = loader.cached(*request)) {
        m_shownUrl = m_url;
        show(*hit);
        setPhase(Phase::Ready);
        return;
    }
    if (m_shownUrl != m_url || m_phase != Phase::Ready) {
        show({});
        setPhase(Phase::Loading);
    }
    m_token = plat::CancelToken();
    const quint64 generation = m_generation;
    QPointer<RemoteImageSurface> self(this);
    const QString address = m_url;
    m_loading = request;
    loadInto(self, loader, std::move(*request), m_token, [self, generation, address](const auto& result) {
        if (!self || self->m_generation != generation) return;
        self->m_loading.reset();
        if (result.failure == plat::ImageLoader::Failure::none) {
            self->m_shownUrl = address;
            self->show(result.image);
            self->setPhase(Phase::Ready);
        } else {
            self->m_shownUrl.clear();
            self->show({});
            self->setPhase(Phase::Failed);
        }
    });
}

std::optional<plat::ImageLoader::Request> RemoteImageSurface::currentRequest() const
{
    const QUrl url(m_url.trimmed(), QUrl::StrictMode);
    if (!plat::ImageLoader::accepts(url) || !qmlEngine(this) || !window() || width() <= 0 || height() <= 0)
        return std::nullopt;
    const qreal ratio = window()->effectiveDevicePixelRatio();
    plat::ImageLoader::Request request;
    request.url = url;
    request.size = QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    request.scaling = m_fill ? plat::ImageLoader::Scaling::fill : plat::ImageLoader::Scaling::fit;
    request.cornerRadius = m_radius * ratio;
    request.alignment = m_alignment;
    return request;
}

bool RemoteImageSurface::showCached()
{
    const auto request = currentRequest();
    if (!request) return false;
    const auto hit = plat::ImageLoader::of(*qmlEngine(this)).cached(*request);
    if (!hit) return false;
    // What a queued reload or a load in flight would bring is older than this.
    m_token.cancel();
    m_loading.reset();
    ++m_generation;
    m_shownUrl = m_url;
    show(*hit);
    setPhase(Phase::Ready);
    return true;
}

void RemoteImageSurface::setPhase(Phase phase)
{
    if (phase == m_phase) return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void RemoteImageSurface::show(const QImage& image)
{
    if (image.isNull() && m_image.isNull()) return;
    if (image.cacheKey() == m_image.cacheKey()) return; // the same picture again: nothing to upload
    m_image = image;
    m_imageChanged = true;
    update();
}

QSGNode* RemoteImageSurface::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old);
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        m_imageChanged = false;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        m_imageChanged = true;
    }
    if (m_imageChanged) {
        node->setTexture(window()->createTextureFromImage(m_image));
        m_imageChanged = false;
    }
    node->setRect(boundingRect());
    node->setFiltering(QSGTexture::Linear);
    return node;
}

} // namespace vezl
