#pragma once
// SubtitleOverlayModel: the text subtitle overlay's values for its view (SubtitleOverlay.qml):
// the text of the cues active at the position, its size, the black copies that draw its shadows
// and outline ring, and the box and its margins. The caller sets the cues (a QList<SubtitleCue>
// in a QVariant), the position and the user's style; everything else follows from them.
//
// The soft shadows are drawn without a blur effect: each is a ring of black copies of the text
// around its offset, faint enough that together they reach the shadow's opacity, which reads as
// a soft edge on the software renderer too.
//
// The position moves every tick while the look stays: the position and the cues tell only
// `timingChanged`, the text only `textChanged` and only when it changes, the look only
// `overlayChanged`. A tick that changes nothing shown rebuilds nothing in the view (the shadow
// copies change only with the look) and so draws no new frame.
//
// Main thread only. `shownText` keeps the last text while the box fades out.
#include "app/Data/Subs/SubtitleOverlay.h"
#include "app/UI/RowListModel.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class SubtitleOverlayModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant cues READ cues WRITE setCues NOTIFY timingChanged)
    Q_PROPERTY(double positionMs READ positionMs WRITE setPositionMs NOTIFY timingChanged)
    Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY overlayChanged)
    Q_PROPERTY(double offsetMs READ offsetMs WRITE setOffsetMs NOTIFY timingChanged)
    Q_PROPERTY(double bottomInset READ bottomInset WRITE setBottomInset NOTIFY overlayChanged)
    Q_PROPERTY(double boxOpacity READ boxOpacity WRITE setBoxOpacity NOTIFY overlayChanged)
    Q_PROPERTY(bool outline READ outline WRITE setOutline NOTIFY overlayChanged)
    Q_PROPERTY(bool raised READ raised WRITE setRaised NOTIFY overlayChanged)
    Q_PROPERTY(double baseFontSize READ baseFontSize WRITE setBaseFontSize NOTIFY overlayChanged)
    Q_PROPERTY(double horizontalInset READ horizontalInset WRITE setHorizontalInset NOTIFY overlayChanged)

    Q_PROPERTY(bool hasText READ hasText NOTIFY textChanged)
    Q_PROPERTY(QString shownText READ shownText NOTIFY textChanged)
    Q_PROPERTY(double fontSize READ fontSize NOTIFY overlayChanged)
    Q_PROPERTY(double bottomMargin READ bottomMargin NOTIFY overlayChanged)
    Q_PROPERTY(bool drawsBox READ drawsBox NOTIFY overlayChanged)
    // Black copies of the text under it, in drawing order, roles `dx`, `dy` (the offset from the
    // text) and `alpha` (the copy's opacity).
    Q_PROPERTY(vezl::ListModelBase* textLayers READ textLayers CONSTANT)
    Q_PROPERTY(double horizontalPadding READ horizontalPadding CONSTANT)
    Q_PROPERTY(double verticalPadding READ verticalPadding CONSTANT)
    Q_PROPERTY(double cornerRadius READ cornerRadius CONSTANT)
    Q_PROPERTY(double lineSpacing READ lineSpacing CONSTANT)
    Q_PROPERTY(int fadeMs READ fadeMs CONSTANT)
public:
    struct TextLayer {
        int place = 0; // in the drawing order: the layer's identity
        double dx = 0;
        double dy = 0;
        double alpha = 0;
    };
    // Copies per soft shadow ring.
    static constexpr int ringCopies = 8;

    explicit SubtitleOverlayModel(QObject* parent = nullptr);

    QVariant cues() const;
    void setCues(const QVariant& cues);
    double positionMs() const { return static_cast<double>(m_overlay.positionMs); }
    void setPositionMs(double ms);
    double textScale() const { return m_overlay.scale; }
    void setTextScale(double scale);
    double offsetMs() const { return static_cast<double>(m_overlay.offsetMs); }
    void setOffsetMs(double ms);
    double bottomInset() const { return m_overlay.bottomInset; }
    void setBottomInset(double inset);
    double boxOpacity() const { return m_overlay.boxOpacity; }
    void setBoxOpacity(double opacity);
    bool outline() const { return m_overlay.outline; }
    void setOutline(bool on);
    bool raised() const { return m_overlay.raised; }
    void setRaised(bool on);
    double baseFontSize() const { return m_overlay.baseFontSize; }
    void setBaseFontSize(double size);
    double horizontalInset() const { return m_overlay.horizontalInset; }
    void setHorizontalInset(double inset);

    bool hasText() const { return m_active.has_value(); }
    QString shownText() const { return m_shown; }
    double fontSize() const { return m_overlay.fontSize(); }
    double bottomMargin() const { return m_overlay.bottomMargin(); }
    bool drawsBox() const { return m_overlay.drawsBox(); }
    ListModelBase* textLayers() { return &m_textLayers; }
    static double horizontalPadding() { return SubtitleOverlay::horizontalPadding; }
    static double verticalPadding() { return SubtitleOverlay::verticalPadding; }
    static double cornerRadius() { return SubtitleOverlay::cornerRadius; }
    static double lineSpacing() { return SubtitleOverlay::lineSpacing; }
    static int fadeMs() { return SubtitleOverlay::fadeMs; }

Q_SIGNALS:
    void timingChanged();
    void textChanged();
    void overlayChanged();

private:
    template <typename T>
    void assignStyle(T& field, T value);
    template <typename T>
    void assignTiming(T& field, T value);
    void refreshText();
    std::vector<TextLayer> layers() const;

    SubtitleOverlay m_overlay;
    RowListModel<TextLayer> m_textLayers;
    std::optional<QString> m_active;
    QString m_shown;
};

} // namespace vezl
