// The behaviour shared by every record selector: items and text in upper case
// (Cyrillic included) and items kept sorted as text.
#pragma once

#include "catalogue/catalogue.h"

#include <QStringList>
#include <functional>

namespace kodrel {

// Upper case as the selector shows it. A letter whose capital the code page
// cannot store keeps its own form, so nothing turns into '?' on disk.
QString SelectorCase(const QString& text);

// Where an item goes in a list kept sorted as text ("10:A" before "2:B"):
// after the last of the `count` items (read through itemAt) that sorts before
// or with it, found by halving.
qsizetype SortedPosition(qsizetype count, const std::function<QString(qsizetype)>& itemAt,
                         const QString& item);

// A record selector without a window: the catalogue routines' view of the
// selector, and the double the tests use.
class SelectorList final : public RecordSelector {
public:
    QString text() const override { return text_; }
    void setText(const QString& text) override { text_ = SelectorCase(text); }
    void clearItems() override
    {
        items_.clear();
        ++changes_;
    }
    void addItem(const QString& item) override;
    std::optional<std::uint64_t> itemsVersion() const override { return changes_; }
    const QStringList& items() const { return items_; }

private:
    QString text_;
    QStringList items_;
    std::uint64_t changes_ = 0;
};

} // namespace kodrel
