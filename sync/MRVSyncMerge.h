#pragma once

#include <QString>
#include <functional>

class MRVData;

/// Three-way merge of vault copies that share one account and key: the base (the vault as the
/// last successful sync left it), the local vault and the cloud copy. The merged vault starts as
/// a copy of the cloud copy, so every id the cloud handed out stays as it is; the local side's
/// changes since the base are applied to it record by record, in one transaction.
///
/// Records (the same id in the base and a side is the same record):
/// - changed on one side only: that side's version;
/// - changed on both sides to the same content: that content; to different contents: both, the
///   local one as a new record titled "<title> (conflict <date>)";
/// - deleted (trashed or purged) on one side and unchanged on the other: deleted;
/// - deleted on one side and changed on the other: the changed version;
/// - added on either side: added; a local addition whose id the cloud copy has handed out
///   already gets a new one.
/// A change of the time stamp alone is no change. Labels are matched by name (a label renamed on
/// one side only is renamed); field names are joined by name. The labels a record copied from
/// the local side refers to are renumbered to the merged vault's ids.
class MRVSyncMerge
{
public:
    struct Counts
    {
        int fromCloud = 0; ///< cloud changes the merged vault carries over the base
        int fromHere = 0;  ///< local changes the merged vault carries over the cloud copy
        int conflicts = 0; ///< local versions kept as conflict copies
    };

    enum class Result
    {
        Merged,    ///< the merged vault is complete at outPath
        Unrelated, ///< the copies are not one vault (another account, another creation, another key)
        Failed     ///< a file or statement failed; nothing was written at outPath
    };

    /// Step names the hook hears: "merging" inside the transaction after every change and
    /// before the commit, "merged" when the merged file is complete and opens.
    using StepHook = std::function<void(const QString& step)>;

    /// Writes the merge of basePath, localPath and cloudPath to outPath (replaced when present),
    /// owner-only, encrypted under store's key. conflictDate goes into the titles of conflict
    /// copies. On any result but Merged, outPath does not exist afterwards.
    static Result Merge(const MRVData& store, const QString& basePath, const QString& localPath,
                        const QString& cloudPath, const QString& outPath, const QString& conflictDate, Counts* counts,
                        const StepHook& hook = StepHook());
};
