// The program's main window, shown, on test doubles for the desktop's
// services and the real clock, over the files in the current folder, with
// its timers stopped so that a benchmark runs each step itself.
#pragma once

#include "app/program.h"
#include "platform/clock_system.h"
#include "support/doubles.h"
#include "windows/TForm1.h"

#include <QCoreApplication>
#include <memory>

namespace kodrel::bench {

class ShownMainWindow {
public:
    ShownMainWindow()
        : services_{doubles_.dialogs, clock_,        doubles_.keyboard,
                    doubles_.shell,   doubles_.mail, doubles_.screen},
          program_(services_, [](int) {})
    {
        window_ = std::make_unique<TForm1>(services_, program_.log, program_.settings,
                                           program_.state.grabPoint, program_);
        window_->FormCreate({});
        window_->Timer1->stop();
        window_->Timer3->stop();
        window_->Timer4->stop();
        window_->show();
        QCoreApplication::processEvents();
    }
    TForm1& window() { return *window_; }

private:
    test::Doubles doubles_;
    SystemClock clock_;
    Services services_;
    Program program_;
    std::unique_ptr<TForm1> window_;
};

} // namespace kodrel::bench
