#include "app/runtime/Engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

using veltrano::Engine;
using veltrano::Job;

TEST(Engine, RefusesASecondJobWhileOneRunsAndReportsOutcomes)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> cyclesRun { 0 };

    Engine engine([&](Job job) {
        if (job == Job::CycleManual) {
            released.wait();
            ++cyclesRun;
        } else if (job == Job::Buyers) {
            throw std::runtime_error("Falha ao abrir a seleção");
        }
    });

    std::vector<std::tuple<Job, bool, QString>> finished;
    std::mutex finishedMutex;
    QObject::connect(&engine, &Engine::jobFinished, [&](Job job, bool completed, const QString &failure) {
        std::lock_guard lock(finishedMutex);
        finished.emplace_back(job, completed, failure);
    });

    ASSERT_TRUE(engine.start(Job::CycleManual));
    EXPECT_TRUE(engine.isBusy());
    QString refusal;
    EXPECT_FALSE(engine.start(Job::Merchants, &refusal));
    EXPECT_EQ(refusal, Engine::busyRefusal(Job::CycleManual));
    EXPECT_TRUE(refusal.contains(QStringLiteral("Atualizar Aditivos")));

    release.set_value();
    engine.waitUntilIdle();
    EXPECT_EQ(cyclesRun, 1);
    EXPECT_FALSE(engine.isBusy());

    ASSERT_TRUE(engine.start(Job::Buyers));
    engine.waitUntilIdle();

    // jobFinished is emitted right after the job leaves the busy state; give it a moment.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(finishedMutex);
            if (finished.size() == 2)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(finishedMutex);
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(std::get<0>(finished[0]), Job::CycleManual);
    EXPECT_TRUE(std::get<1>(finished[0]));
    EXPECT_EQ(std::get<0>(finished[1]), Job::Buyers);
    EXPECT_FALSE(std::get<1>(finished[1]));
    EXPECT_EQ(std::get<2>(finished[1]), QStringLiteral("Falha ao abrir a seleção"));
}

// The end of a job is one step: while the host has not acted on it (the window sets its timer, shows the failure),
// the engine stays busy, so a tick or click handled in between cannot start a job first.
TEST(Engine, AJobsEndIsOverOnlyWhenTheHostHasHandledIt)
{
    Engine engine([](Job) {}, veltrano::JobEnd::WhenHandled);
    std::atomic<int> ended { 0 };
    QObject::connect(
        &engine, &Engine::jobFinished, &engine, [&](Job, bool, const QString &) { ++ended; }, Qt::DirectConnection);

    ASSERT_TRUE(engine.start(Job::CycleManual));
    for (int i = 0; i < 2000 && ended == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(ended, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the engine thread is past the end of the job
    EXPECT_TRUE(engine.isBusy());
    QString refusal;
    EXPECT_FALSE(engine.start(Job::Cycle, &refusal));
    EXPECT_EQ(refusal, Engine::busyRefusal(Job::CycleManual));

    engine.endHandled();
    EXPECT_FALSE(engine.isBusy());
    EXPECT_TRUE(engine.start(Job::Cycle));
    engine.stop();
}

// Stopping releases what the jobs hold on the engine thread itself, where it was made.
TEST(Engine, StopReleasesTheJobBodyOnTheEngineThread)
{
    struct Resource {
        std::thread::id *releasedOn;
        ~Resource() { *releasedOn = std::this_thread::get_id(); }
    };
    std::thread::id madeOn;
    std::thread::id releasedOn;
    {
        Engine engine([resource = std::make_shared<std::unique_ptr<Resource>>(), &madeOn, &releasedOn](Job) {
            madeOn = std::this_thread::get_id();
            resource->reset(new Resource { &releasedOn });
        });
        ASSERT_TRUE(engine.start(Job::Cycle));
        engine.waitUntilIdle();
        engine.stop();
        engine.stop(); // once
    }
    EXPECT_NE(madeOn, std::thread::id());
    EXPECT_EQ(releasedOn, madeOn);
}
