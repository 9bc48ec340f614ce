#include "cli/CliHelp.h"

namespace {

const char* const kExitStatus = R"txt(EXIT STATUS
    0   success
    1   the operation failed (a file could not be written or read, an import, a password
        change or a sync transfer failed, or sync refused to overwrite a newer copy)
    2   wrong master password (or e-mail address)
    3   no vault at the path, or the file is not a Morvane vault
    4   no such record, field or label
    5   more than one record has that title (give its ID instead)
    6   the vault file is damaged (the message names the newest good copy in the backup
        folder; put it back with morvane-cli restore FILE)
    64  bad arguments, or no way to read the master password
)txt";

const char* const kOverview = R"txt(NAME
    morvane-cli - the Morvane password vault from the command line

SYNOPSIS
    morvane-cli [GLOBAL OPTIONS] COMMAND [ARGUMENTS]
    morvane-cli COMMAND --help

DESCRIPTION
    Reads and changes a Morvane vault without a display. Every command that opens the vault
    asks for the master password: on the terminal without echo, or as the first line of
    standard input with --password-stdin. It is never taken from an argument or from the
    environment. Errors are one line on standard error; output carries no colours.

COMMANDS
    ls         list records                      search     find records by text
    show       show one record                   add        add a record
    edit       change a record                   rm         move to the trash, or purge
    labels     list labels                       generate   make a password or passphrase
    export     export as CSV or MRVE             import     import a CSV or MRVE file
    backup     copy the vault file               passwd     change the master password
    sync       check, upload or download         info       vault path, counts, sync state
    restore    put a vault copy back in place
    help       help of a command

GLOBAL OPTIONS
    --vault PATH       the vault file (default: ~/Documents/Zentrik/Morvane/Data.mrvd)
    --email ADDRESS    the account e-mail address (default: the one the vault remembers)
    --password-stdin   read the master password from the first line of standard input
    --json             machine-readable output (JSON) for every command that prints data
    --help             this text, or the help of the command given
    --version          the program's version

)txt";

struct CommandHelp
{
    const char* name;
    const char* text;
};

const CommandHelp kCommands[] = {
    {"ls", R"txt(NAME
    morvane-cli ls - list records

SYNOPSIS
    morvane-cli ls [--label LABEL] [--starred] [--trash]

DESCRIPTION
    Lists the records that are not in the trash, sorted by title: ID, title, labels, and a
    "*" for starred records. Hidden fields are never listed.

OPTIONS
    --label LABEL   only records carrying the label LABEL (by name)
    --starred       only starred records
    --trash         the records in the trash instead

JSON
    An array of {"id", "title", "labels", "starred", "trashed", "modified"}.

EXAMPLES
    morvane-cli ls --label Work
    morvane-cli --json ls | jq -r '.[].title'
)txt"},
    {"search", R"txt(NAME
    morvane-cli search - find records by text

SYNOPSIS
    morvane-cli search [--trash] TERM

DESCRIPTION
    Lists the records whose title or whose visible field values contain TERM, ignoring
    letter case, as the program's search box does. Hidden fields are not searched.

OPTIONS
    --trash   search the trash instead

EXAMPLES
    morvane-cli search github
)txt"},
    {"show", R"txt(NAME
    morvane-cli show - show one record

SYNOPSIS
    morvane-cli show TITLE|ID [--field NAME] [--reveal]

DESCRIPTION
    Shows a record: title, labels, star, trash, last change, fields and note. A number is
    taken as a record ID first, then as a title. Titles match exactly, then ignoring letter
    case; records outside the trash win over trashed ones. Hidden fields (passwords) show as
    ******** unless --reveal is given.

OPTIONS
    --field NAME   print only the value of the field NAME (letter case ignored), with a
                   line end; a hidden field's value is printed too, for scripts
    --reveal       show the values of hidden fields

EXAMPLES
    morvane-cli show GitHub
    export DB_PASS="$(morvane-cli show 'Database' --field Password)"
)txt"},
    {"add", R"txt(NAME
    morvane-cli add - add a record

SYNOPSIS
    morvane-cli add TITLE [--field NAME=VALUE ...] [--password-field NAME]
                    [--generate N] [--label LABEL ...] [--note TEXT]

DESCRIPTION
    Adds a record and prints its ID. Labels that do not exist yet are created.

OPTIONS
    --field NAME=VALUE     a visible field (may be repeated); a hidden field's value (such
                           as "Password") is refused here: other users can read a command line
    --field-stdin NAME     a hidden field whose value is the next line of standard input
                           (may be repeated; read after the master password)
    --password-field NAME  a hidden field; its value is asked on the terminal (twice), or
                           read from the next line of standard input with --password-stdin
    --generate N           fill the hidden field with a new random password of N characters
                           (the field is "Password" unless --password-field names another)
    --label LABEL          a label by name (may be repeated)
    --note TEXT            the record's note

EXAMPLES
    morvane-cli add GitHub --field "User name=alice" --generate 20 --label Work
    printf '%s\n%s\n' "$MASTER" "$SECRET" |
        morvane-cli --password-stdin add Server --password-field Password
)txt"},
    {"edit", R"txt(NAME
    morvane-cli edit - change a record

SYNOPSIS
    morvane-cli edit TITLE|ID [--title TITLE] [--field NAME=VALUE ...]
                     [--remove-field NAME ...] [--password-field NAME] [--generate N]
                     [--label LABEL ...] [--unlabel LABEL ...] [--note TEXT]
                     [--star] [--unstar] [--restore]

DESCRIPTION
    Changes the record found as for show. A field given with --field replaces the value of
    the field of that name (letter case ignored) or is added.

OPTIONS
    --title TITLE          a new title
    --field NAME=VALUE     set a visible field (may be repeated); refused for a hidden field
    --field-stdin NAME     set a hidden field to the next line of standard input (may be
                           repeated)
    --remove-field NAME    remove a field (may be repeated)
    --password-field NAME  set a hidden field, read as for add
    --generate N           set the hidden field to a new random password of N characters
    --label LABEL          add a label (created when missing; may be repeated)
    --unlabel LABEL        remove a label (may be repeated)
    --note TEXT            replace the note (an empty TEXT removes it)
    --star, --unstar       set or clear the star
    --restore              take the record out of the trash

EXAMPLES
    morvane-cli edit GitHub --generate 24
    morvane-cli edit 42 --label Personal --unlabel Work --star
)txt"},
    {"rm", R"txt(NAME
    morvane-cli rm - move a record to the trash, or delete for good

SYNOPSIS
    morvane-cli rm TITLE|ID
    morvane-cli rm --purge TITLE|ID
    morvane-cli rm --purge

DESCRIPTION
    Moves the record to the trash. With --purge it deletes the record for good; --purge
    without a record empties the whole trash.

EXAMPLES
    morvane-cli rm "Old router"
    morvane-cli rm --purge
)txt"},
    {"labels", R"txt(NAME
    morvane-cli labels - list labels

SYNOPSIS
    morvane-cli labels

DESCRIPTION
    Lists every label with its ID and the number of records outside the trash that carry it.

JSON
    An array of {"id", "name", "records"}.
)txt"},
    {"generate", R"txt(NAME
    morvane-cli generate - make a random password or passphrase

SYNOPSIS
    morvane-cli generate [--length N] [--no-upper] [--no-lower] [--no-special] [--no-digits]
    morvane-cli generate --passphrase N [--separator TEXT]

DESCRIPTION
    Prints a new random password of the program's generator, or a passphrase of N words
    drawn from /usr/share/dict/words (Debian package wamerican; words of 3 to 9 lower-case
    letters). Needs no vault and no master password.

OPTIONS
    --length N        the password's length (default 16; the generator makes 6 to 26)
    --no-upper, --no-lower, --no-special, --no-digits
                      leave a class of characters out
    --passphrase N    a passphrase of N words (1 to 64)
    --separator TEXT  between the words of a passphrase (default "-")

EXAMPLES
    morvane-cli generate --length 20 --no-special
    morvane-cli generate --passphrase 5
)txt"},
    {"export", R"txt(NAME
    morvane-cli export - export every record in clear

SYNOPSIS
    morvane-cli export [--format csv|mrve] FILE

DESCRIPTION
    Writes every record, decrypted, as a CSV file or as the program's own MRVE file, which
    import reads back. The format comes from --format, else from the file's suffix. The file
    is readable by its owner only and replaces an existing file in one step. It holds every
    secret in clear: encrypt it or delete it.

EXAMPLES
    morvane-cli --password-stdin export --format csv /tmp/v.csv < pass.txt &&
        gpg -c /tmp/v.csv && shred -u /tmp/v.csv
)txt"},
    {"import", R"txt(NAME
    morvane-cli import - import records from a file

SYNOPSIS
    morvane-cli import [--format csv|mrve] FILE

DESCRIPTION
    Adds the records of a CSV or MRVE file (the formats export writes) as new records. The
    format comes from --format, else from the file's suffix. Prints how many were added.
)txt"},
    {"backup", R"txt(NAME
    morvane-cli backup - copy the vault file

SYNOPSIS
    morvane-cli backup FILE

DESCRIPTION
    Writes a copy of the (still encrypted) vault file to FILE, readable by its owner only.
    An existing FILE is not replaced.

EXAMPLES
    morvane-cli backup ~/backups/Morvane_$(date +%Y%m%d).mrvd
)txt"},
    {"passwd", R"txt(NAME
    morvane-cli passwd - change the master password

SYNOPSIS
    morvane-cli passwd

DESCRIPTION
    Asks for the current master password and then twice for the new one; with
    --password-stdin the first line of standard input is the current password and the
    second the new one. Every record is re-encrypted in one transaction.
)txt"},
    {"sync", R"txt(NAME
    morvane-cli sync - the vault's cloud copy

SYNOPSIS
    morvane-cli sync check
    morvane-cli sync upload [--force]
    morvane-cli sync download [--force]

DESCRIPTION
    check     tells whether the cloud copy or the local copy is newer
    upload    checks, then uploads the vault; refused when the cloud copy is newer
    download  checks, then replaces the vault by the cloud copy; refused when the local
              copy is newer
    A cloud copy written by a newer vault format is never downloaded.

OPTIONS
    --force   upload or download even though the other copy is newer

JSON (check)
    {"result": N, "state": TEXT} with N = 1 cloud newer, 0 in step (or cloud not reachable),
    -1 local newer or no cloud copy, -2 cloud copy of a newer format.
)txt"},
    {"info", R"txt(NAME
    morvane-cli info - about the vault

SYNOPSIS
    morvane-cli info

DESCRIPTION
    Shows the vault's path, its records (and how many are in the trash), its labels, the time
    of its last change and the sync state kept in the vault (cloud drive, upload counter).
    It does not contact the cloud; use sync check for that.
)txt"},
    {"restore", R"txt(NAME
    morvane-cli restore - put a copy of the vault back in place

SYNOPSIS
    morvane-cli restore FILE

DESCRIPTION
    Replaces the vault by a copy of FILE (a backup, or a copy in the backup folder), without
    unlocking either: a damaged vault cannot be unlocked. The vault it replaces is kept in the
    backup folder first. FILE must be a Morvane vault; its master password is the one it was
    made with.
)txt"},
    {"help", R"txt(NAME
    morvane-cli help - help of a command

SYNOPSIS
    morvane-cli help [COMMAND]
)txt"},
};

} // namespace

QString CliHelp::Overview()
{
    return QString::fromUtf8(kOverview) + QString::fromUtf8(kExitStatus);
}

QString CliHelp::Command(const QString& name)
{
    for (const CommandHelp& help : kCommands) {
        if (name == QLatin1String(help.name))
            return QString::fromUtf8(help.text) + QLatin1Char('\n') + QString::fromUtf8(kExitStatus);
    }
    return QString();
}
