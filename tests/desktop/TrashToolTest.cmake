# vfutil trash as a new user meets it: run with -DVFUTIL=... -DWORK=... [-DINTEROP=1] -P.
# With INTEROP, Debian's trash-cli must list and restore what the tool trashed, byte for byte,
# from the home trash and (when /dev/shm is a file system of its own) a top-folder trash.
include(${CMAKE_CURRENT_LIST_DIR}/../common/ToolTest.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/w ${WORK}/data)
file(REAL_PATH ${WORK} work)
set(ENV{XDG_DATA_HOME} ${work}/data)

if(INTEROP)
  find_program(TRASH_LIST trash-list)
  find_program(TRASH_RESTORE trash-restore)
  find_program(TRASH_PUT trash-put)
  if(NOT TRASH_LIST OR NOT TRASH_RESTORE OR NOT TRASH_PUT)
    message("trash-cli is not installed: skipped")
    return()
  endif()
  # (The script holds no ";": CMake would split it into arguments there.)
  set(script [=[
set -e
V="$1"
W="$2"
cd "$W/w"
printf theirs > theirs.txt
trash-put theirs.txt
cp "$W/data/Trash/info/theirs.txt.trashinfo" "$W/theirs.before"
long=""
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25
do
  long="${long}äöüßé"
done
long="$long.vjf"
nl="$(printf 'new\nline')"
bad="$(printf 'bad\377')"
printf one > 'a b%c'
printf two > "$nl"
printf three > "$bad"
printf four > "$long"
mkdir -p folder/sub
printf deep > folder/sub/f
ln -s folder link
"$V" trash 'a b%c' "$nl" "$bad" "$long" folder link > "$W/out"
cat "$W/out"
trash-list > "$W/list"
# (trash-cli shows a byte that is no UTF-8 as U+FFFD, and a line break as it is.)
for shown in 'a b%c' new bad äöüßéäöüßé folder link
do
  if ! grep -qF "$W/w/$shown" "$W/list"
  then
    echo "not listed: $shown"
    exit 10
  fi
done
# trash-cli reads paths as UTF-8 and cannot name the byte 0xFF: that item is left to other tools.
for name in 'a b%c' "$nl" "$long" folder link
do
  [ ! -e "$name" ] && [ ! -L "$name" ] || exit 11
  echo 0 | trash-restore "$W/w/$name" > /dev/null
done
[ "$(cat 'a b%c')" = one ] || exit 12
[ "$(cat "$nl")" = two ] || exit 13
[ "$(cat "$W/data/Trash/files/$bad")" = three ] || exit 14
[ "$(cat "$long")" = four ] || exit 15
[ "$(cat folder/sub/f)" = deep ] || exit 16
[ -L link ] || exit 17
cmp "$W/theirs.before" "$W/data/Trash/info/theirs.txt.trashinfo" || exit 18
[ "$(cat "$W/data/Trash/files/theirs.txt")" = theirs ] || exit 19
grep -qE "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} $W/w/folder$" "$W/list" || exit 20
echo restored
]=])
  run(0 sh -c "${script}" sh ${VFUTIL} ${work})
  expect_match("^trashed a%20b%25c\ntrashed new%0Aline\ntrashed bad%FF\ntrashed (%C3%A4%C3%B6%C3%BC%C3%9F%C3%A9)+.vjf\n")
  expect_match("\ntrashed folder\ntrashed link\nrestored\n$")

  # A top-folder trash on another file system.
  execute_process(COMMAND stat -c %d /dev/shm OUTPUT_VARIABLE shm_dev RESULT_VARIABLE shm_rc)
  execute_process(COMMAND stat -c %d ${work} OUTPUT_VARIABLE work_dev)
  if(NOT shm_rc EQUAL 0 OR shm_dev STREQUAL work_dev OR NOT IS_DIRECTORY /dev/shm)
    message("no second file system at /dev/shm: the top-folder trash is not tried")
    return()
  endif()
  set(script [=[
set -e
V="$1"
uid=$(id -u)
made=no
[ -e "/dev/shm/.Trash-$uid" ] || made=yes
D=$(mktemp -d /dev/shm/vfutils-test-XXXXXX)
trap 'rm -rf "$D"' EXIT
printf shm > "$D/s p.txt"
[ "$("$V" trash --where "$D/s p.txt")" = "/dev/shm/.Trash-$uid" ] || exit 10
"$V" trash "$D/s p.txt"
grep -qx "Path=${D#/dev/shm/}/s%20p.txt" /dev/shm/.Trash-$uid/info/*.trashinfo || exit 11
trash-list | grep -qF "$D/s p.txt" || exit 12
echo 0 | trash-restore "$D/s p.txt" > /dev/null
[ "$(cat "$D/s p.txt")" = shm ] || exit 13
if [ $made = yes ]
then
  rmdir "/dev/shm/.Trash-$uid/files" "/dev/shm/.Trash-$uid/info" "/dev/shm/.Trash-$uid" 2> /dev/null || true
fi
echo restored
]=])
  run(0 sh -c "${script}" sh ${VFUTIL})
  expect_match("^trashed /dev/shm/vfutils-test-[A-Za-z0-9]+/s%20p.txt\nrestored\n$")
  return()
endif()

# One file, then its name again: numbered beside the first.
file(WRITE ${work}/w/Site7.vjf "job")
run(0 ${VFUTIL} trash ${work}/w/Site7.vjf)
expect_exactly("trashed ${work}/w/Site7.vjf\n")
file(WRITE ${work}/w/Site7.vjf "job 2")
run(0 ${VFUTIL} trash ${work}/w/Site7.vjf)
file(READ ${work}/data/Trash/files/Site7_2.vjf second)
if(NOT second STREQUAL "job 2")
  message(FATAL_ERROR "the second Site7.vjf is not Site7_2.vjf: '${second}'")
endif()
file(READ ${work}/data/Trash/info/Site7_2.vjf.trashinfo info)
if(NOT info MATCHES "^\\[Trash Info\\]\nPath=${work}/w/Site7.vjf\nDeletionDate=[0-9]+-[0-9]+-[0-9]+T[0-9:]+\n$")
  message(FATAL_ERROR "info file: '${info}'")
endif()

# A missing item among others: the others are trashed, the call fails naming it.
file(WRITE ${work}/w/b.vjf "b")
file(MAKE_DIRECTORY ${work}/w/folder/sub)
file(WRITE ${work}/w/folder/sub/f "f")
run(1 ${VFUTIL} trash ${work}/w/nosuch ${work}/w/b.vjf ${work}/w/folder)
expect_exactly("failed ${work}/w/nosuch: No such file or directory\ntrashed ${work}/w/b.vjf\ntrashed ${work}/w/folder\n")
expect_error_names("${work}/w/nosuch")
file(READ ${work}/data/Trash/directorysizes sizes)
if(NOT sizes MATCHES "^[0-9]+ [0-9]+ folder\n$")
  message(FATAL_ERROR "directorysizes: '${sizes}'")
endif()

# The trash that would be used, without moving anything.
run(0 ${VFUTIL} trash --where ${work}/w)
expect_exactly("${work}/data/Trash\n")
run(1 ${VFUTIL} trash --where ${work}/w/nosuch)
expect_error_names("${work}/w/nosuch")

# Usage errors.
run(2 ${VFUTIL} trash)
expect_error_names("PATH")
run(2 ${VFUTIL} trash --where ${work}/w ${work}/data)
expect_error_names("--where")
run(2 ${VFUTIL} trash "")
expect_error_names("PATH")
