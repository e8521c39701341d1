// A host for the trigger rows: it streams in push or pull mode, counts the images it gets and
// every answer Kestrio_Trigger gives it, and can trigger from inside its own callbacks: from an
// exposure notice (the expo callback in push mode, EventExpoChanged in pull mode) and from an
// image's callback. A notice may also throw.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "../camera/test_host.h"
#include "camera_fixture.h"
#include "kestrio.h"

namespace kestrio::test {

class TriggeringHost {
public:
    TriggeringHost(HKestrio h, bool pull) : h_(h), pull_(pull) {}

    // Starts the camera with this host's callbacks.
    HRESULT Start()
    {
        if (pull_)
            return Kestrio_StartPullModeWithCallback(h_, OnEvent, this);
        if (Kestrio_put_ExpoCallback(h_, OnExpo, this) != S_OK)
            return E_FAIL;
        return Kestrio_StartPushMode(h_, OnData, this);
    }

    // Kestrio_Trigger(1), its answer kept.
    HRESULT Trigger()
    {
        const HRESULT hr = Kestrio_Trigger(h_, 1);
        std::lock_guard<std::mutex> guard(lock_);
        answers_.push_back(hr);
        changed_.notify_all();
        return hr;
    }

    // The next exposure notice on this thread triggers once.
    void TriggerFromNextNoticeHere()
    {
        noticeThread_ = std::this_thread::get_id();
        fromNotice_ = true;
    }
    // The next exposure notice on this thread throws, once.
    void ThrowFromNextNoticeHere()
    {
        noticeThread_ = std::this_thread::get_id();
        throwNext_ = true;
    }
    // The next image's callback triggers once, and the next exposure notice on its thread then
    // triggers again.
    void TriggerFromNextImage() { fromImage_ = true; }
    // Whether the armed callbacks have triggered.
    bool NoticeTriggered() const { return !fromNotice_; }
    bool ImageTriggered() const { return !fromImage_; }

    // Images come only after this: what came before is forgotten.
    void ForgetImages()
    {
        std::lock_guard<std::mutex> guard(lock_);
        images_ = 0;
        answers_.clear();
    }
    int Images()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return images_;
    }
    // The size of the last image that came.
    std::pair<unsigned, unsigned> LastSize()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return {lastWidth_, lastHeight_};
    }
    // The triggers answered S_OK so far, and every answer in order.
    int Accepted()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return AcceptedLocked();
    }
    std::vector<HRESULT> Answers()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return answers_;
    }
    // Waits until `count` images have come; false after the tests' bound.
    bool WaitForImages(int count)
    {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, kWaitBound, [&] { return images_ >= count; });
    }
    // Each trigger answered S_OK gives one image: they come, and no more than that within
    // `settleMs` after.
    void ExpectAnImageForEachAcceptedTrigger(uint32_t settleMs)
    {
        const int accepted = Accepted();
        EXPECT_TRUE(WaitForImages(accepted)) << Images() << " images for " << accepted << " triggers";
        SleepMs(settleMs);
        EXPECT_EQ(Images(), accepted);
    }

private:
    int AcceptedLocked() const
    {
        return static_cast<int>(std::count(answers_.begin(), answers_.end(), S_OK));
    }
    void OnNotice()
    {
        if (std::this_thread::get_id() != noticeThread_)
            return;
        if (throwNext_.exchange(false))
            throw std::runtime_error("a host's notice that fails");
        if (fromNotice_.exchange(false))
            Trigger();
    }
    void OnImage(unsigned width, unsigned height)
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            images_++;
            lastWidth_ = width;
            lastHeight_ = height;
            changed_.notify_all();
        }
        if (fromImage_.exchange(false)) {
            TriggerFromNextNoticeHere();
            Trigger();
        }
    }
    static void OnData(const void *image, const BITMAPINFOHEADER *header, int, void *ctx)
    {
        if (image != nullptr && header != nullptr)
            static_cast<TriggeringHost *>(ctx)->OnImage(static_cast<unsigned>(header->biWidth),
                                                        static_cast<unsigned>(header->biHeight));
    }
    static void OnExpo(void *ctx) { static_cast<TriggeringHost *>(ctx)->OnNotice(); }
    static void OnEvent(unsigned event, void *ctx)
    {
        auto *host = static_cast<TriggeringHost *>(ctx);
        if (event == EventExpoChanged) {
            host->OnNotice();
        } else if (event == EventImage) {
            // Raw output's size is below the 24-bit image's.
            unsigned width = 0, height = 0;
            if (Kestrio_PullImage(host->h_, nullptr, 24, &width, &height) != S_OK)
                return;
            host->pulled_.resize(Rgb24ImageBytes(width, height));
            if (Kestrio_PullImage(host->h_, host->pulled_.data(), 24, &width, &height) == S_OK)
                host->OnImage(width, height);
        }
    }

    const HKestrio h_;
    const bool pull_;
    std::mutex lock_;
    std::condition_variable changed_;
    int images_ = 0;
    unsigned lastWidth_ = 0, lastHeight_ = 0;
    std::vector<HRESULT> answers_;
    std::atomic<bool> fromNotice_{false};
    std::atomic<bool> throwNext_{false};
    std::atomic<std::thread::id> noticeThread_{};
    std::atomic<bool> fromImage_{false};
    std::vector<uint8_t> pulled_;  // the event callback's only
};

}  // namespace kestrio::test
