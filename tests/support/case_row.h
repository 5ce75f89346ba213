// The rows of a case table name the fields they set: a row starts from its
// name and the defaults, and each setter returns a copy with one field set,
// so that a row reads as the case it is.
#ifndef MBRTU_TESTS_SUPPORT_CASE_ROW_H
#define MBRTU_TESTS_SUPPORT_CASE_ROW_H

namespace test {

template <class Row, class Field, class Value> Row With(Row row, Field Row::*field, Value value)
{
    row.*field = value;
    return row;
}

} // namespace test

#endif
