// The sound clock's catch-up and the ring of output frames, with a fake
// chip whose frame k holds (k, -k).
#include "audio_harness.h"

namespace {

using SoundRing = sound_fixture;

// Take up to `max` frames and check they continue the chip's numbering
// from `first`.
uint64_t take_checked(uint64_t max, int64_t first)
{
    std::vector<int16_t> buf(2 * (max ? max : 1));
    uint64_t n = audio_take_samples(buf.data(), max);
    for (uint64_t i = 0; i < n; i++) {
        int16_t k = (int16_t)(first + (int64_t)i);
        if (buf[2 * i] != k || buf[2 * i + 1] != (int16_t)-k) {
            ADD_FAILURE() << "frame " << i << " holds " << buf[2 * i] << ", expected " << k;
            break;
        }
    }
    return n;
}

TEST_F(SoundRing, CatchUpAimsAtAThirdOfThe68000Clock)
{
    // Both ROMs hold HALT at 0: every step is 4 T-states.
    struct row {
        int64_t cycles;
        int64_t clock;
    };
    const row rows[] = {{2, 0}, {3, 4}, {5, 4}, {12, 4}, {14, 4}, {15, 8}, {3000, 1000}};
    for (const row &r : rows) {
        start();
        pv_cycles = r.cycles;
        audio_sync();
        EXPECT_EQ(s_z80_clock, r.clock) << "pv_cycles " << r.cycles;
        EXPECT_EQ(s_z.tstates, (uint64_t)r.clock) << "pv_cycles " << r.cycles;
    }
    // Already at or past the target: no instruction runs.
    pv_cycles = 3 * 999;
    audio_sync();
    EXPECT_EQ(s_z.tstates, 1000u);
}

TEST_F(SoundRing, FramesDueFollowTheSoundClock)
{
    struct row {
        int64_t clock;
        uint64_t frames;
    };
    const row rows[] = {{0, 0}, {71, 0}, {72, 1}, {143, 1}, {144, 2}, {72 * 4096 + 71, 4096}};
    for (const row &r : rows) {
        s_ring_head = s_ring_count = 0;
        s_samples_done = 0;
        s_z80_clock = r.clock;
        fake_ym::clear();
        EXPECT_EQ(take_checked(8192, 0), r.frames) << "clock " << r.clock;
    }
}

TEST_F(SoundRing, OverflowKeepsTheNewestFrames)
{
    s_samples_done = 0;
    s_z80_clock = 20000 * 72;
    int16_t none[2] = {1, 1};
    EXPECT_EQ(audio_take_samples(none, 0), 0u);
    EXPECT_EQ(none[0], 1);
    EXPECT_EQ(fake_ym::g_stretches, (std::vector<uint64_t>{16384, 3616}));
    EXPECT_EQ(s_samples_done, 20000);
    EXPECT_EQ(s_ring_count, 16384u);
    EXPECT_EQ(s_ring_head, 3616u);
    EXPECT_EQ(take_checked(16384, 3616), 16384u);
    EXPECT_EQ(s_ring_count, 0u);
}

TEST_F(SoundRing, TakeLeavesTheRestAndStretchesStopAtTheRingEnd)
{
    s_samples_done = 0;
    s_z80_clock = 16000 * 72;
    EXPECT_EQ(take_checked(10, 0), 10u);
    EXPECT_EQ(take_checked(20000, 10), 15990u);
    s_z80_clock = 17000 * 72;
    fake_ym::g_stretches.clear();
    EXPECT_EQ(take_checked(4096, 16000), 1000u);
    EXPECT_EQ(fake_ym::g_stretches, (std::vector<uint64_t>{384, 616}));
}

TEST_F(SoundRing, ThreeVideoFramesGive2816Frames)
{
    std::vector<int16_t> buf(2 * 4096);
    uint64_t counts[3];
    for (int f = 0; f < 3; f++) {
        pv_cycles = (int64_t)(f + 1) * 202752;
        audio_sync();
        counts[f] = audio_take_samples(buf.data(), 4096);
    }
    EXPECT_EQ(counts[0], 938u);
    EXPECT_EQ(counts[1], 939u);
    EXPECT_EQ(counts[2], 939u);
    EXPECT_EQ(fake_ym::g_frames_made, 2816);
}

TEST_F(SoundRing, RegisterWriteComesAfterTheOutputDueBeforeIt)
{
    load(cart, 0, {0x06, 0x40,  // LD B,40h
                   0x10, 0xFE,  // DJNZ $: about 830 T-states
                   0x3E, 0x22,  // LD A,22h
                   0xD3, 0x04,  // OUT (04h),A
                   0x3E, 0x80,  // LD A,80h
                   0xD3, 0x05,  // OUT (05h),A
                   0x76});      // HALT
    use_cart();
    run_to(2000);
    ASSERT_EQ(fake_ym::g_writes.size(), 2u);
    for (const fake_ym::write_rec &w : fake_ym::g_writes) {
        EXPECT_GT(w.frames_made, 10);
        EXPECT_EQ(w.frames_made, w.clock / 72);
    }
    EXPECT_EQ(fake_ym::g_writes[0].offset, 0);
    EXPECT_EQ(fake_ym::g_writes[0].value, 0x22);
    EXPECT_EQ(fake_ym::g_writes[1].offset, 1);
    EXPECT_EQ(fake_ym::g_writes[1].value, 0x80);
    EXPECT_EQ(s_ym.shadow[0][0x22], 0x80);
}

TEST_F(SoundRing, ResetKeepsGeneratedFramesAndSkipsUngeneratedOnes)
{
    run_to(100 * 72);
    int16_t none[2];
    audio_take_samples(none, 0); // frames 0-99 now in the ring
    run_to(200 * 72);            // frames 100-199 due, not generated
    audio_reset();
    EXPECT_EQ(s_samples_done, 200);
    EXPECT_EQ(take_checked(4096, 0), 100u);
    run_to(210 * 72);
    EXPECT_EQ(take_checked(4096, 100), 10u); // the chip resumes at frame 200's time
    EXPECT_EQ(fake_ym::g_frames_made, 110);
}

TEST_F(SoundRing, ClockArithmeticHoldsPast32Bits)
{
    const int64_t base = (int64_t)1 << 32;
    pv_cycles = 3 * (base - 1000);
    audio_reset();
    s_z.tstates = (uint64_t)base - 8; // the kit's counter crosses 2^32 as well
    int16_t none[2];
    audio_take_samples(none, 0);
    run_to(base + 1000);
    EXPECT_EQ(s_z80_clock, base + 1000);
    EXPECT_EQ(s_z.tstates, (uint64_t)base + 1992);
    EXPECT_EQ(take_checked(4096, 0), (uint64_t)((base + 1000) / 72 - (base - 1000) / 72));
}

} // namespace
