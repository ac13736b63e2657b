#pragma once
// RailPool: the recipes of the home screen's themed rails, grouped in buckets, and the draw of
// one home feed's set from them.
//
// rotation() gives 14 plans: 2 core, 2 film genre, 1 series genre, 1 world, 1 anime, 2 flavor
// (decades, studios, themes, networks, genre pairs) and 1 quality plan, drawn without repetition
// and shuffled, then the 4 streaming-service plans in fixed order with de-duplication off. Every
// bucket is built anew per call: the film genre sorts are drawn again and the date bounds are
// computed from the current day.
//
// The random source and the current time may be given (tests pass a seeded generator and a
// fixed instant); by default they are the system's. Pure apart from those; any thread.
#include "app/Data/Tmdb/RailPlan.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <cstddef>
#include <vector>

namespace vezl {

struct RailPool {
    static std::vector<RailPlan> rotation();
    static std::vector<RailPlan> rotation(QRandomGenerator& random, const QDateTime& now);

    // The buckets, each a new list per call (the film genre sorts drawn from `random`, the
    // dates computed from `now`).
    static std::vector<RailPlan> coreBucket(const QDateTime& now);
    static std::vector<RailPlan> movieGenreBucket(QRandomGenerator& random);
    static std::vector<RailPlan> tvGenreBucket();
    static std::vector<RailPlan> worldBucket();
    static std::vector<RailPlan> animeBucket();
    static std::vector<RailPlan> decadeBucket();
    static std::vector<RailPlan> studioBucket();
    static std::vector<RailPlan> themeBucket();
    static std::vector<RailPlan> networkBucket();
    static std::vector<RailPlan> comboBucket();
    static std::vector<RailPlan> flavorBucket();
    static std::vector<RailPlan> qualityBucket(const QDateTime& now);
    static std::vector<RailPlan> providerBucket();

    // `count` plans of `plans` drawn without repetition (all of them, shuffled, when there are
    // no more than `count`).
    static std::vector<RailPlan> pick(std::size_t count, std::vector<RailPlan> plans, QRandomGenerator& random);
};

} // namespace vezl
