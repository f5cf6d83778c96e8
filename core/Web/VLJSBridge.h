#pragma once

#include <QChar>
#include <QString>
#include <QVariant>

// Native values written as script literals, and their truth in a script.
//
// | value                     | literal                                                          |
// |---------------------------|------------------------------------------------------------------|
// | null or invalid           | null                                                             |
// | bool                      | true / false                                                     |
// | number                    | its decimal text (NaN, Infinity, -Infinity as such)              |
// | text                      | in single quotes; " ' \ get a backslash, control and format      |
// |                           | characters and the two line separators become \uXXXX             |
// | date                      | new Date(<milliseconds since 1970>)                              |
// | list                      | [<element literals joined by ", ">]                              |
// | map                       | {<key literal>: <value literal>, ...}; keys quoted like texts    |
// | VLJSObject, block object  | the page expression they stand for                               |
// | QObject                   | { name:<literal>,...} of the properties its own class declares   |
// | anything else             | its text form as a text literal, or null when it has none        |
//
// Lists are written as array literals, never as "new Array(n)", which would make n empty slots of
// a list holding the one number n. Map keys are quoted, so any key text stays one key.
namespace VLJSBridge {

QString stringForJavaScript(const QVariant &value);
// The text as a single-quoted script literal.
QString stringLiteral(const QString &text);
// null and invalid false; a bool its value; a number its integer value not 0; a text not empty;
// an error false; a date, list, map or object true.
bool isJavaScriptTrue(const QVariant &value);
// The characters a text literal writes as an escape.
bool needsEscape(QChar c);

} // namespace VLJSBridge
