// The time since the last input as an X server counts it (MIT-SCREEN-SAVER),
// asked on the program's own X connection; a running screen saver counts as away.
// Only for X11 sessions: through Xwayland the X server sees X input alone.
#pragma once

#include "Platform/PollingIdleSource.h"

class XScreenSaverIdleSource final : public PollingIdleSource
{
    Q_OBJECT
public:
    explicit XScreenSaverIdleSource(qint64 thresholdMs, QObject *parent = nullptr);

    // The program runs on an X server that has the extension.
    static bool isAvailable();

    QString name() const override;

protected:
    void query(std::function<void(std::optional<Look>)> answer) override;
};
