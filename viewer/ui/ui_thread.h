// Carrying a call over to the UI thread.
//
// Widgets belong to the thread of the QApplication. A worker that needs one hands
// the call over and waits until it has been carried out, as a synchronous window
// message would: the worker's later calls see its effect, and a value it returns
// (an inserted item, a row index) is valid at once. On the UI thread itself the call
// runs in place, so the same code serves both.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <type_traits>
#include <utility>

// Runs `call` on `context`'s thread and returns its result. The UI thread keeps
// handling events meanwhile (modal loops included), so a worker waiting here never
// freezes the window. The UI thread must never wait for a worker that is inside
// this call: it would wait for itself.
template <typename Call>
auto RunOnUiThread(QObject* context, Call&& call) -> std::invoke_result_t<Call&> {
  using Result = std::invoke_result_t<Call&>;
  if (QThread::currentThread() == context->thread()) return call();
  if constexpr (std::is_void_v<Result>) {
    QMetaObject::invokeMethod(context, [&call] { call(); }, Qt::BlockingQueuedConnection);
  } else {
    Result result{};
    QMetaObject::invokeMethod(context, [&call, &result] { result = call(); },
                              Qt::BlockingQueuedConnection);
    return result;
  }
}
