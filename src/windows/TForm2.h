// The about window: who made the program, typed out letter by letter.
#pragma once

#include "app/program.h"

#include <QWidget>

namespace kodrel {

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(Program& program);

private:
    Program& program_;
};

} // namespace kodrel
