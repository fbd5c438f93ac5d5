#pragma once

class QThreadPool;

namespace nolu {

// The threads a chat's text work runs on off the UI thread: long texts
// rendered, the render prewarm, stored renders' keys and decoding, renders
// encoded for the store. None of it is waited for, and each task is one job
// in order, so a few threads do it all. Every thread that has run such work
// keeps its own heap's emptied end resident (glibc gives a thread heap's end
// back only in rare cases, and never on a trim), and the shared pool hands
// successive tasks to each of its idle threads in turn: on its up to one
// thread per core, 20 chats left ~16 heaps written. Two threads, so a long
// text does not wait behind the prewarm. Tasks still running at exit are
// waited for before the application's statics go.
QThreadPool& renderWorkers();

inline constexpr int kRenderWorkerThreads = 2;

}  // namespace nolu
