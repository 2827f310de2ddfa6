// The real clock: the user's regional date and time formats, a monotonic
// millisecond tick and a blocking pause.
#pragma once

#include "platform/services.h"

namespace kodrel {

class SystemClock final : public IClock {
public:
    SystemClock();
    QString dateText() override;
    QString timeText() override;
    std::uint32_t tickCount() override;
    std::uint64_t performanceCounter() override;
    void pause(int milliseconds) override;
};

} // namespace kodrel
