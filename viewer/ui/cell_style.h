// How a typed cell looks in a grid: numbers at the right, NULL in grey italics.
// (The record list draws its cells the same way.)
#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QVariant>

#include "catalog/typed_value.h"

// The value of `role` for a cell holding a value of `type`; empty for the roles
// the style leaves to the view.
inline QVariant TypedCellStyle(ValueType type, int role) {
  switch (role) {
    case Qt::TextAlignmentRole:
      if (type == ValueType::Integer || type == ValueType::Real)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    case Qt::FontRole: {
      if (type != ValueType::Null) return {};
      QFont font;
      font.setItalic(true);
      return font;
    }
    case Qt::ForegroundRole:
      if (type != ValueType::Null) return {};
      return QBrush(QColor(0x80, 0x80, 0x80));
    default: return {};
  }
}
