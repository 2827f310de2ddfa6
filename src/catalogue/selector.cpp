/*
 * Folds each new item to capitals and then inserts it where a binary search puts it, so that the
 * search compares the form that is stored.
 */
#include "catalogue/selector.h"

#include "platform/cp1251.h"

namespace kodrel {

QString SelectorCase(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        const QChar upper = c.toUpper();
        if (upper != c && IsCp1251Character(upper))
            c = upper;
    }
    return result;
}

qsizetype SortedPosition(qsizetype count, const std::function<QString(qsizetype)>& itemAt,
                         const QString& item)
{
    qsizetype low = 0;
    qsizetype high = count;
    // Items before low sort before or with the new one, items from high on sort after it; an empty
    // list gives 0.
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (item.compare(itemAt(middle)) < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

void SelectorList::addItem(const QString& item)
{
    const QString shown = SelectorCase(item);
    items_.insert(SortedPosition(
                      items_.size(), [this](qsizetype i) { return items_[i]; }, shown),
                  shown);
    ++changes_;
}

} // namespace kodrel
