// The settings window: auto-refresh, log, translucency; conversion and mailing.
#pragma once

#include "app/program.h"

#include <QWidget>

namespace kodrel {

class TForm4 : public QWidget {
    Q_OBJECT
public:
    explicit TForm4(Program& program);

private:
    Program& program_;
};

} // namespace kodrel
