#include "app/Engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

using veltrano::Engine;
using veltrano::Job;

TEST(Engine, RefusesASecondJobWhileOneRunsAndReportsOutcomes)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> cyclesRun{0};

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
