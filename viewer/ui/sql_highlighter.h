// Colours for the query pane's SQL: keywords, string literals, quoted names,
// comments and numbers.
//
// The text is scanned token by token, as the engine reads it, so a keyword inside
// a string or a comment stays uncoloured. A block comment or a quoted string may
// run over several lines: the line's end state says which one is still open, and
// the next line starts in it.
#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class SqlHighlighter : public QSyntaxHighlighter {
  Q_OBJECT

 public:
  enum class Kind { Keyword, String, Name, Comment, Number };

  explicit SqlHighlighter(QTextDocument* document);

  // The format text of `kind` gets.
  static QTextCharFormat FormatOf(Kind kind);
  // Whether `word` (any case) is one of the words the engine reserves or knows.
  static bool IsKeyword(QStringView word);

 protected:
  void highlightBlock(const QString& text) override;
};
