#pragma once
// VideoViewBinding: what an engine offers the view that shows its video. The engine facade
// implements it (and declares Q_INTERFACES(brisen::VideoViewBinding)), so the QML surface can
// take any engine object and bind its view to it.
#include <QObject>

namespace brisen {

class BrisenPlayerView;

class VideoViewBinding {
public:
    virtual ~VideoViewBinding() = default;
    // Makes `view` the bound view and shows the active host's frames in it. Main thread.
    virtual void bind(BrisenPlayerView* view) = 0;
    // Takes the frames out of `view` and forgets it, when it is the bound view. Main thread.
    virtual void unbind(BrisenPlayerView* view) = 0;
};

} // namespace brisen

#define BrisenVideoViewBinding_iid "org.vezl.brisen.VideoViewBinding"
Q_DECLARE_INTERFACE(brisen::VideoViewBinding, BrisenVideoViewBinding_iid)
