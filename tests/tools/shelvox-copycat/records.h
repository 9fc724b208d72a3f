// The records the copy-cataloging tests put in their Zebra, in
// yaz-marcdump's line format: ISBD punctuation, a leading article the title
// key knows and one it does not, subjects with subdivisions, segmented
// Dewey numbers, two records for one ISBN, one with eight subjects, and one
// written in MARC-8.
#pragma once

#include <string>

inline const std::string ZebraRecords =
    "00000nam a2200000 a 4500\n"
    "001 ocm1\n"
    "008 910903s1937    enk           000 1 eng d\n"
    "020    $a 9780261102217\n"
    "082 04 $a 823/.912 $2 20\n"
    "100 1  $a Tolkien, J. R. R., $d 1892-1973.\n"
    "245 14 $a The hobbit : $b or, There and back again / $c by J.R.R. Tolkien.\n"
    "260    $a London : $b Allen & Unwin, $c [c1937]\n"
    "500    $a Illustrated by the author.\n"
    "650  0 $a Dragons $v Fiction.\n"
    "\n"
    "00000nam a2200000 a 4500\n"
    "008 850101s1985    gw            000 0 ger d\n"
    "020    $a 9783150000014\n"
    "082 04 $a 782.1/092/4 $2 19\n"
    "100 1  $a Goldmark, Karl, $d 1830-1915.\n"
    "245 14 $a Die K\xC3\xB6nigin von Saba. : $b Op. 27.\n"
    "260    $a Stuttgart : $b Reclam, $c between 1850 and 1860.\n"
    "600 10 $a Goldmark, Karl, $d 1830-1915 $x Criticism and interpretation.\n"
    "650  0 $a Operas $z Austria $y 19th century.\n"
    "\n"
    "00000nam a2200000 a 4500\n"
    "020    $a 9780140449136\n"
    "100 0  $a Homer.\n"
    "245 14 $a The Odyssey / $c Homer ; translated by E.V. Rieu.\n"
    "260    $a Harmondsworth : $b Penguin, $c 1946.\n"
    "\n"
    "00000nam a2200000 a 4500\n"
    "020    $a 0140449132\n"
    "100 0  $a Homer.\n"
    "245 14 $a The Odyssey : $b a new translation.\n"
    "\n"
    "00000nam a2200000 a 4500\n"
    "020    $a 9780140434835\n"
    "100 1  $a Bronte, Anne, $d 1820-1849.\n"
    "245 10 $a Agnes Grey / $c Anne Bronte.\n"
    "600 10 $a Bronte, Anne, $d 1820-1849.\n"
    "650  0 $a Governesses $v Fiction.\n"
    "650  0 $a Young women $v Fiction.\n"
    "650  0 $a Families $v Fiction.\n"
    "651  0 $a England $v Fiction.\n"
    "650  0 $a Didactic fiction.\n"
    "650  0 $a Clergy $v Fiction.\n"
    "655  7 $a Bildungsromans. $2 lcgft\n"
    "\n";

inline const std::string ZebraMarc8Records =
    "00000nam  2200000 a 4500\n"
    "020    $a 9780307474728\n"
    "100 1  $a Garc\xC3\xAD" "a M\xC3\xA1rquez, Gabriel.\n"
    "245 10 $a Cien a\xC3\xB1os de soledad / $c Gabriel Garc\xC3\xAD" "a M\xC3\xA1rquez.\n"
    "\n";
