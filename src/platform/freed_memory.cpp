#include "platform/freed_memory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace kodrel {

namespace {

// Releases come in bursts (a picture after another as each is shown again):
// one release after the burst.
constexpr int kSettleMilliseconds = 2000;

} // namespace

void ReturnFreedMemorySoon()
{
    static QPointer<QTimer> timer;
    if (timer == nullptr) {
        if (QCoreApplication::instance() == nullptr)
            return;
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(kSettleMilliseconds);
        QObject::connect(timer, &QTimer::timeout, ReturnFreedMemory);
    }
    timer->start();
}

} // namespace kodrel
