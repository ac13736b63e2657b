/*
 * Tests the one-line text a MemoryProbeLine renders from its fields. The first test pins the whole
 * line when only process figures are set, so every session pair prints as zero. The other two
 * check how byte counts round down and which pairs drop out when no VM breakdown is given.
 */
#include "engine/Diagnostics/MemoryProbeLine.h"

#include <gtest/gtest.h>

using brisen::MemoryProbeLine;

TEST(MemoryProbeLine, WithoutASessionEverySessionPairIsZero)
{
    MemoryProbeLine line;
    line.secondsSinceStart = 95;
    line.rssMB = 210;
    // The four figures print as vmInt, vmExt, vmCmp and physFP, in that order.
    line.vm = MemoryProbeLine::VMBreakdownMB{150, 60, 3, 153};
    // 40 MiB plus 5 bytes prints as mallocMB=40; the leftover bytes are dropped, not rounded.
    line.mallocBytes = 40 * 1'048'576 + 5;
    line.audioTracks = 2;
    line.facadeShiftSeconds = 12.5;
    // A negative frame lead keeps its sign and prints with two decimals, while prodShift and shift
    // use the same format.
    line.frameAheadSeconds = -12.5;
    EXPECT_EQ(line.text(),
              "[BrisenEngine] memprobe t=95s rss=210MB vmInt=150MB vmExt=60MB vmCmp=3MB physFP=153MB "
              "mallocBlocks=- mallocMB=40 avioFetchedMB=0 cacheCount=0 cacheMB=0 packetsWritten=0 abFifoSamples=0 "
              "abFifoKB=0 abSwrKB=0 abTotKB=0 muxMB=0 muxCuts=0 srvConns=0 srvBytesMB=0 srvSfMB=0 pktAlive=0 "
              "pktAllocs=0 subCues=0 audioTracks=2 subTracks=0 subActive=false avBufAhead=0.0s avBufBehind=0.0s "
              "frameAhead=-12.50s prodShift=0.00s shift=12.50s seams=0");
}

TEST(MemoryProbeLine, ByteCountsTruncateToWholeUnitsAndTheBridgeTotalIsSummedFirst)
{
    MemoryProbeLine line;
    // 5,242,879 / 1,048,576 is about 4.9999, which truncates to 4.
    line.session.segmentCacheBytes = 5'242'879; // one byte short of 5 MB
    line.session.audioBridgeFifoBytes = 1000;
    // Each 1000-byte count alone is 0 KB, but their sum of 2000 bytes is divided afterwards,
    // giving abTotKB=1.
    line.session.audioBridgeSwrBytes = 1000;
    const std::string text = line.text();
    EXPECT_NE(text.find(" cacheMB=4 "), std::string::npos) << text;
    EXPECT_NE(text.find(" abFifoKB=0 abSwrKB=0 abTotKB=1 "), std::string::npos) << text;
}

TEST(MemoryProbeLine, WithoutVMFiguresThoseFivePairsAreLeftOut)
{
    MemoryProbeLine line;
    // rss is printed even when zero, unlike the VM pairs, which depend on vm being set.
    line.rssMB = 0;
    line.subtitleActive = true;
    // Buffer times use one decimal, so 15.04 prints as 15.0.
    line.bufferAheadSeconds = 15.04;
    line.bufferBehindSeconds = 5.0;
    const std::string text = line.text();
    // rfind from position 0 is a prefix test: with vm unset, mallocBlocks follows rss directly.
    EXPECT_EQ(text.rfind("[BrisenEngine] memprobe t=0s rss=0MB mallocBlocks=- mallocMB=0 ", 0), 0u) << text;
    EXPECT_NE(text.find(" subActive=true avBufAhead=15.0s avBufBehind=5.0s "), std::string::npos) << text;
}
