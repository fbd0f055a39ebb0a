#pragma once

#include "utils/pdf_helpers.h"

#include <QCoro/QCoroTask>

#include <QByteArray>

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kesoru {

// A document laid out on the reads' worker threads, so that a report of thousands of rows never
// freezes the window. The fonts are registered first, on the calling (user-interface) thread,
// where Qt's font database is filled; `layout` then paints its own PDF writer on the worker. It
// takes its values by copy and reaches no widget, pixmap or database connection. The bytes are the
// ones the same layout makes on the user-interface thread.
QCoro::Task<QByteArray> layOutOnWorker(std::function<QByteArray(const PdfTheme&)> layout);

// The same for a layout of the fonts and its values: the values are moved to the worker, handed to
// the layout there and freed there.
//
//   return layOutOnWorker(&miseEnPageRapport, std::move(lignes), from, to);
template <class... Params>
QCoro::Task<QByteArray> layOutOnWorker(QByteArray (*layout)(const PdfTheme&, Params...), std::decay_t<Params>... values) {
    return layOutOnWorker([layout, kept = std::make_tuple(std::move(values)...)](const PdfTheme& theme) mutable {
        return std::apply([&](auto&... v) { return layout(theme, std::move(v)...); }, kept);
    });
}

} // namespace kesoru
