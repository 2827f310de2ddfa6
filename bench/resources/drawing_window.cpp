// The second baseline of the resource figures: a plain Qt window of the main
// window's size that changes on screen what the main window changes at rest,
// as often, with Qt's defaults: a label of the marquee's size (113 × 13) takes
// a new 10-character text every 100 ms, and a picture of the logo's size
// (105 × 89) takes its next frame after the logo's frame times (300 ms, six
// times 80 ms, 150 ms). It shows what drawing those changes costs a Qt
// program that does nothing else, shown until it is ended.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <array>

namespace {

class Picture : public QWidget {
public:
    explicit Picture(QWidget* parent) : QWidget(parent)
    {
        for (std::size_t i = 0; i < frames_.size(); ++i) {
            frames_[i] = QImage(105, 89, QImage::Format_RGB32);
            frames_[i].fill(QColor(0, 64 + 24 * static_cast<int>(i), 0));
        }
        setAutoFillBackground(true);
    }

    void Step()
    {
        frame_ = (frame_ + 1) % frames_.size();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, frames_[frame_]); }

private:
    std::array<QImage, 8> frames_;
    std::size_t frame_ = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("drawing"));
    window.resize(422, 335);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, QColor(0, 255, 0));
    window.setPalette(palette);
    window.setAutoFillBackground(true);

    auto* label = new QLabel(&window);
    label->setGeometry(8, 288, 113, 13);
    label->setAutoFillBackground(true);
    auto* picture = new Picture(&window);
    picture->setGeometry(72, 104, 105, 89);

    const QString text = QStringLiteral("Visit the maker's site at kodrel.example.org!  Visit the");
    int position = 0;
    QTimer marquee;
    marquee.setInterval(100);
    QObject::connect(&marquee, &QTimer::timeout, [&] {
        label->setText(text.mid(position, 10));
        position = (position + 1) % 44;
    });
    marquee.start();

    static constexpr std::array<int, 8> kFrameTimes{300, 80, 80, 80, 80, 80, 80, 150};
    std::size_t frame = 0;
    QTimer frames;
    frames.setSingleShot(true);
    QObject::connect(&frames, &QTimer::timeout, [&] {
        picture->Step();
        frame = (frame + 1) % kFrameTimes.size();
        frames.start(kFrameTimes[frame]);
    });
    frames.start(kFrameTimes[0]);

    window.show();
    return QApplication::exec();
}
