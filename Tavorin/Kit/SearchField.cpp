/*
 * Adds a clear button, which Qt shows only while there is text, to the kit's placeholder field.
 */
#include "Kit/SearchField.h"

#include <QLineEdit>

#include "Kit/GlassField.h"

namespace tavorin {

QLineEdit* makeSearchField(const QString& identifier, const QString& prompt) {
    QLineEdit* search = makePlaceholderGlassField(identifier, prompt);
    search->setClearButtonEnabled(true);
    return search;
}

}  // namespace tavorin
