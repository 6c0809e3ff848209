#pragma once
// Dropping the last reference to a board-sized image or its preview gives back a
// gigabyte of pages, which takes the freeing thread tens of milliseconds, and the
// kernel holds the process's memory map for all of it: any thread that maps
// memory meanwhile (the UI thread painting) waits. Code on the UI thread hands
// such objects here instead: one thread of the program's own drops them in the
// order they came, first giving the pages of images it holds alone back a slice
// at a time, so that the final unmapping is short. What is still queued when the
// program ends is dropped then.
#include <QImage>

#include <memory>
#include <tuple>
#include <utility>

namespace zrm
{

class TPreviewPyramid;

namespace detail
{
struct TReleased {
    virtual ~TReleased() = default;
    virtual void GiveBackPages() = 0;
};
void QueueRelease(std::unique_ptr<TReleased> held);
// The pages of an image (or a preview's levels) held by nothing else, back to
// the system in slices; anything else is left as it is. The images handed over
// own their pixels (none wraps a buffer that lives on elsewhere).
void GiveBackPages(QImage &image);
void GiveBackPages(std::shared_ptr<TPreviewPyramid> &preview);
template <class T> void GiveBackPages(T &) {}
} // namespace detail

// Takes the objects over (moved in) and drops them on the release thread.
template <class... T> void ReleaseInBackground(T &&...objects)
{
    struct Held : detail::TReleased {
        explicit Held(T &&...o) : Objects(std::forward<T>(o)...) {}
        void GiveBackPages() override
        {
            std::apply([](auto &...o) { (detail::GiveBackPages(o), ...); }, Objects);
        }
        std::tuple<std::decay_t<T>...> Objects;
    };
    detail::QueueRelease(std::make_unique<Held>(std::forward<T>(objects)...));
}

// Returns once everything handed over so far is dropped (for tests and memory checks).
void WaitBackgroundReleases();

} // namespace zrm
