// Whether windows are composited: only then do the see-through parts of a
// translucent window show what lies behind it, not black.
#pragma once

namespace Compositor {

// On X, whether a compositing manager holds the screen's selection now;
// elsewhere (Wayland, offscreen) windows are always composited.
bool isRunning();

} // namespace Compositor
