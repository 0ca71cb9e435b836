<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="pl_PL">
<context>
    <name>Words</name>
    <message>
        <source>Trwa wysyłanie, najpierw naciśnij Zatrzymaj !</source>
        <translation>Sending is in progress, press Halt first!</translation>
    </message>
    <message>
        <source>Czy chcesz zamknąć program ?</source>
        <translation>Do you want to close the program?</translation>
    </message>
    <message>
        <source>Nr</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>Pozycja</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>Długość</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>Producent</source>
        <translation>Maker</translation>
    </message>
    <message>
        <source>Początek</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Koniec</source>
        <translation>End</translation>
    </message>
    <message>
        <source>Uwagi</source>
        <translation>Notes</translation>
    </message>
    <message>
        <source>Podgląd komunikatów</source>
        <translation>Message inspector</translation>
    </message>
    <message>
        <source>Nagranie</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>Wczytany plik</source>
        <translation>Loaded file</translation>
    </message>
    <message>
        <source>&amp;Kopiuj</source>
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <source>&amp;Zapisz komunikat...</source>
        <translation>&amp;Save message...</translation>
    </message>
    <message>
        <source>Zapisz komunikat jako ...</source>
        <translation>Save message as ...</translation>
    </message>
    <message>
        <source>System Exclusive (*.syx)|*.syx|Wszystkie pliki (*.*)|*.*</source>
        <translation>System Exclusive (*.syx)|*.syx|All files (*.*)|*.*</translation>
    </message>
    <message>
        <source>Komunikaty</source>
        <translation>Messages</translation>
    </message>
    <message>
        <source>Komunikaty nagrania</source>
        <translation>Messages of the recording</translation>
    </message>
    <message>
        <source>Komunikaty wczytanego pliku</source>
        <translation>Messages of the loaded file</translation>
    </message>
    <message>
        <source>Wybrany komunikat szesnastkowo</source>
        <translation>Selected message in hex</translation>
    </message>
    <message>
        <source>Kopiuj</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Zapisz komunikat</source>
        <translation>Save message</translation>
    </message>
    <message>
        <source>Komunikatów: %1, bajtów: %2</source>
        <translation>Messages: %1, bytes: %2</translation>
    </message>
    <message>
        <source>Nie można zapisać pliku !</source>
        <translation>Cannot save the file!</translation>
    </message>
    <message>
        <source>Parvolin %1

Rejestracja i wysyłanie
komunikatów MIDI
System Exclusive.

Zapis do plików .syx
i Standard MIDI File (.mid).</source>
        <translation>Parvolin %1

Recording and sending
MIDI System Exclusive
messages.

Saves .syx and
Standard MIDI File (.mid).</translation>
    </message>
    <message>
        <source>Wpisz komunikat żądania !</source>
        <translation>Type the request message!</translation>
    </message>
    <message>
        <source>Niedozwolony znak „%1” na pozycji %2 !</source>
        <translation>Character “%1” at position %2 is not allowed!</translation>
    </message>
    <message>
        <source>Niepełny bajt na pozycji %1 !</source>
        <translation>Incomplete byte at position %1!</translation>
    </message>
    <message>
        <source>Komunikat żądania jest za długi, najwyżej %1 bajtów !</source>
        <translation>The request is too long, at most %1 bytes!</translation>
    </message>
    <message>
        <source>nie wybrano</source>
        <translation>none chosen</translation>
    </message>
    <message>
        <source>Żądanie zrzutu</source>
        <translation>Dump request</translation>
    </message>
    <message>
        <source>Komunikat żądania (szesnastkowo):</source>
        <translation>Request message (hex):</translation>
    </message>
    <message>
        <source>F0 41 10 42 11 … F7</source>
        <translation>F0 41 10 42 11 … F7</translation>
    </message>
    <message>
        <source>Z &amp;pliku...</source>
        <translation>From &amp;file...</translation>
    </message>
    <message>
        <source>Koniec nagrywania odpowiedzi:</source>
        <translation>End of recording the answer:</translation>
    </message>
    <message>
        <source>po</source>
        <translation>at</translation>
    </message>
    <message>
        <source>s bez danych</source>
        <translation>s without data</translation>
    </message>
    <message>
        <source>bajtach</source>
        <translation>bytes</translation>
    </message>
    <message>
        <source>&amp;Wyślij i nagraj</source>
        <translation>&amp;Send and record</translation>
    </message>
    <message>
        <source>&amp;Anuluj</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>Komunikat żądania (szesnastkowo)</source>
        <translation>Request message (hex)</translation>
    </message>
    <message>
        <source>Z pliku</source>
        <translation>From file</translation>
    </message>
    <message>
        <source>Koniec po sekundach bez danych</source>
        <translation>End after seconds without data</translation>
    </message>
    <message>
        <source>Sekundy bez danych</source>
        <translation>Seconds without data</translation>
    </message>
    <message>
        <source>Koniec po liczbie bajtów</source>
        <translation>End after a number of bytes</translation>
    </message>
    <message>
        <source>Liczba bajtów</source>
        <translation>Number of bytes</translation>
    </message>
    <message>
        <source>Wyślij i nagraj</source>
        <translation>Send and record</translation>
    </message>
    <message>
        <source>Anuluj</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Wczytaj komunikat żądania ...</source>
        <translation>Load request message ...</translation>
    </message>
    <message>
        <source>MIDI OUT: %1, MIDI IN: %2</source>
        <translation>MIDI OUT: %1, MIDI IN: %2</translation>
    </message>
    <message>
        <source>Nie można wczytać pliku !</source>
        <translation>Cannot load the file!</translation>
    </message>
    <message>
        <source> Wysyłanie %1% (%2 bajtów)</source>
        <translation> Sending %1% (%2 bytes)</translation>
    </message>
    <message>
        <source>%1 bajtów/sek. (%2 KB/s)</source>
        <translation>%1 bytes/s (%2 KB/s)</translation>
    </message>
    <message>
        <source> Zarejestrowano: %1 bajtów.</source>
        <translation> Recorded: %1 bytes.</translation>
    </message>
    <message>
        <source> Wczytany plik %1 bajtów.</source>
        <translation> Loaded file of %1 bytes.</translation>
    </message>
    <message>
        <source>Utracone bajty: %1 (dane przychodziły szybciej, niż były odbierane) !<byte value="xd"/>
<byte value="xd"/>
</source>
        <translation>Bytes lost: %1 (data came faster than they were taken)!<byte value="xd"/>
<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>Utracone bajty: nieznana liczba (przepełnił się bufor wejściowy sekwencera ALSA) !<byte value="xd"/>
<byte value="xd"/>
</source>
        <translation>Bytes lost: an unknown number (the ALSA sequencer input buffer overflowed)!<byte value="xd"/>
<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>Przerwy w pracy serwera JACK (xrun): %1, bajty mogły zostać utracone !<byte value="xd"/>
<byte value="xd"/>
</source>
        <translation>JACK server interruptions (xruns): %1, bytes may have been lost!<byte value="xd"/>
<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>Nie wybrano portu MIDI IN (Opcje &gt; Ustawienia...) !</source>
        <translation>No MIDI IN port chosen (Options &gt; Settings...)!</translation>
    </message>
    <message>
        <source>Port MIDI IN zajęty !</source>
        <translation>MIDI IN port busy!</translation>
    </message>
    <message>
        <source>Nie można otworzyć portu MIDI IN !</source>
        <translation>Cannot open the MIDI IN port!</translation>
    </message>
    <message>
        <source>Port MIDI IN został odłączony, nagrywanie zatrzymano !</source>
        <translation>The MIDI IN port was disconnected, recording stopped!</translation>
    </message>
    <message>
        <source>Nagranie osiągnęło %1 bajtów, dalsze dane są pomijane !</source>
        <translation>The recording reached %1 bytes, further data are dropped!</translation>
    </message>
    <message>
        <source>Nie wybrano portu MIDI OUT (Opcje &gt; Ustawienia...) !</source>
        <translation>No MIDI OUT port chosen (Options &gt; Settings...)!</translation>
    </message>
    <message>
        <source>Port MIDI OUT zajęty przez inną aplikację !</source>
        <translation>MIDI OUT port busy with another application!</translation>
    </message>
    <message>
        <source>Nie można otworzyć portu MIDI OUT !</source>
        <translation>Cannot open the MIDI OUT port!</translation>
    </message>
    <message>
        <source>Nie można wysłać danych do portu MIDI OUT !</source>
        <translation>Cannot send data to the MIDI OUT port!</translation>
    </message>
    <message>
        <source>Nie można odczytać pliku MIDI !</source>
        <translation>Cannot read the MIDI file!</translation>
    </message>
    <message>
        <source>Plik MIDI obcięty: wczytano pierwsze %1 komunikatów System Exclusive (%2 bajtów) !</source>
        <translation>MIDI file cut: loaded the first %1 System Exclusive messages (%2 bytes)!</translation>
    </message>
    <message>
        <source>Plik obcięty: wczytano pierwsze %1 bajtów !</source>
        <translation>File cut: loaded the first %1 bytes!</translation>
    </message>
    <message>
        <source>Plik %1 już istnieje. Czy chcesz go zastąpić ?</source>
        <translation>The file %1 already exists. Do you want to replace it?</translation>
    </message>
    <message>
        <source>Nagranie nie zostało zapisane. Czy chcesz zamknąć program ?</source>
        <translation>The recording has not been saved. Do you want to close the program?</translation>
    </message>
    <message>
        <source>Nagranie nie zostało zapisane. Czy chcesz je zastąpić odpowiedzią ?</source>
        <translation>The recording has not been saved. Do you want to replace it with the answer?</translation>
    </message>
    <message>
        <source> Brak odpowiedzi.</source>
        <translation> No answer.</translation>
    </message>
    <message>
        <source>nie wybrano portu</source>
        <translation>no port chosen</translation>
    </message>
    <message>
        <source>Wczytany plik: %1</source>
        <translation>Loaded file: %1</translation>
    </message>
    <message>
        <source>Komunikat %1 z %2</source>
        <translation>Message %1 of %2</translation>
    </message>
    <message>
        <source>pozostało około %1:%2</source>
        <translation>about %1:%2 left</translation>
    </message>
    <message>
        <source>System Exclusive (*.syx)|*.syx</source>
        <translation>System Exclusive (*.syx)|*.syx</translation>
    </message>
    <message>
        <source>Midi File (*.mid)|*.mid</source>
        <translation>Midi File (*.mid)|*.mid</translation>
    </message>
    <message>
        <source>Wszystkie pliki (*.*)|*.*</source>
        <translation>All files (*.*)|*.*</translation>
    </message>
    <message>
        <source>Błąd #1<byte value="xd"/>
Wykryto niespójność komunikatów F0-?? , F0-F7 !<byte value="xd"/>
<byte value="xd"/>
</source>
        <translation>Error #1<byte value="xd"/>
Inconsistent messages found F0-?? , F0-F7 !<byte value="xd"/>
<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>Błąd #2<byte value="xd"/>
Wykryto niespójność komunikatów F0-F7 , ??-F7 !<byte value="xd"/>
<byte value="xd"/>
</source>
        <translation>Error #2<byte value="xd"/>
Inconsistent messages found F0-F7 , ??-F7 !<byte value="xd"/>
<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>Błąd #3<byte value="xd"/>
Wykryto niezakończony komunikat F0-?? !<byte value="xd"/>
<byte value="xd"/>
</source>
        <translation>Error #3<byte value="xd"/>
Unfinished message found F0-?? !<byte value="xd"/>
<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>&gt;&gt;&gt; Rejestrowanie komunikatów System Exclusive</source>
        <translation>&gt;&gt;&gt; Recording System Exclusive messages</translation>
    </message>
    <message>
        <source>&lt;&lt;&lt; Wysyłanie komunikatów System Exclusive</source>
        <translation>&lt;&lt;&lt; Sending System Exclusive messages</translation>
    </message>
    <message>
        <source>&amp;Nagraj</source>
        <translation>&amp;Record</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Stop</translation>
    </message>
    <message>
        <source>&amp;Zapisz do pliku...</source>
        <translation>S&amp;ave to file...</translation>
    </message>
    <message>
        <source>&amp;Resetuj</source>
        <translation>R&amp;eset</translation>
    </message>
    <message>
        <source>&amp;Otwórz plik...</source>
        <translation>&amp;Open file...</translation>
    </message>
    <message>
        <source>&amp;Wyślij</source>
        <translation>Se&amp;nd</translation>
    </message>
    <message>
        <source>&amp;Zatrzymaj</source>
        <translation>Ha&amp;lt</translation>
    </message>
    <message>
        <source>Nagraj</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>Rozpoczyna nagrywanie z portu MIDI IN</source>
        <translation>Starts recording from the MIDI IN port</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Kończy nagrywanie</source>
        <translation>Ends the recording</translation>
    </message>
    <message>
        <source>Zapisz do pliku</source>
        <translation>Save to file</translation>
    </message>
    <message>
        <source>Zapisuje nagranie (Ctrl+S)</source>
        <translation>Saves the recording (Ctrl+S)</translation>
    </message>
    <message>
        <source>Resetuj</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Usuwa nagranie</source>
        <translation>Clears the recording</translation>
    </message>
    <message>
        <source>Otwórz plik</source>
        <translation>Open file</translation>
    </message>
    <message>
        <source>Wczytuje plik do wysłania (Ctrl+O)</source>
        <translation>Loads a file to send (Ctrl+O)</translation>
    </message>
    <message>
        <source>Wyślij</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Wysyła wczytany plik do portu MIDI OUT</source>
        <translation>Sends the loaded file to the MIDI OUT port</translation>
    </message>
    <message>
        <source>Zatrzymaj</source>
        <translation>Halt</translation>
    </message>
    <message>
        <source>Przerywa wysyłanie</source>
        <translation>Stops sending</translation>
    </message>
    <message>
        <source>Widok nagrania</source>
        <translation>Recording view</translation>
    </message>
    <message>
        <source>Widok wysyłania</source>
        <translation>Sending view</translation>
    </message>
    <message>
        <source>Pokazuje i ukrywa informacje o programie</source>
        <translation>Shows and hides the information about the program</translation>
    </message>
    <message>
        <source>Pasek stanu</source>
        <translation>Status bar</translation>
    </message>
    <message>
        <source>O programie</source>
        <translation>About the program</translation>
    </message>
    <message>
        <source>Zapisz jako ...</source>
        <translation>Save as ...</translation>
    </message>
    <message>
        <source>Wczytaj plik System Exclusive ...</source>
        <translation>Load System Exclusive file ...</translation>
    </message>
    <message>
        <source>&amp;Opcje</source>
        <translation>&amp;Options</translation>
    </message>
    <message>
        <source>&amp;Ustawienia...</source>
        <translation>&amp;Settings...</translation>
    </message>
    <message>
        <source>&amp;Zaawansowane...</source>
        <translation>&amp;Advanced...</translation>
    </message>
    <message>
        <source>Prezentacja graficzna</source>
        <translation>Ball display</translation>
    </message>
    <message>
        <source>&amp;Podgląd komunikatów...</source>
        <translation>&amp;Message inspector...</translation>
    </message>
    <message>
        <source>Żą&amp;danie zrzutu...</source>
        <translation>Dump re&amp;quest...</translation>
    </message>
    <message>
        <source>Za&amp;kończ</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>Prezentacja graficzna:</source>
        <translation>Ball display:</translation>
    </message>
    <message>
        <source>1 kulka = %1 bajtów</source>
        <translation>1 ball = %1 bytes</translation>
    </message>
    <message>
        <source> Witam w programie Parvolin.</source>
        <translation> Welcome to Parvolin.</translation>
    </message>
    <message>
        <source>Ustawienia</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Ustawienia buforów MIDI IN:</source>
        <translation>MIDI IN buffer settings:</translation>
    </message>
    <message>
        <source>Ilość buforów:</source>
        <translation>Buffers:</translation>
    </message>
    <message>
        <source>Rozmiar bufora:</source>
        <translation>Buffer size:</translation>
    </message>
    <message>
        <source>(w bajtach)</source>
        <translation>(in bytes)</translation>
    </message>
    <message>
        <source>Ustawienia prędkości przesyłu pakietów przez MIDI OUT:</source>
        <translation>Packet pace settings for MIDI OUT:</translation>
    </message>
    <message>
        <source>Opóźnienie:</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>pomiędzy</source>
        <translation>between</translation>
    </message>
    <message>
        <source>pakietami (w ms)</source>
        <translation>packets (ms)</translation>
    </message>
    <message>
        <source>Rozmiar pakietu:</source>
        <translation>Packet size:</translation>
    </message>
    <message>
        <source>Wybór portu MIDI IN:</source>
        <translation>MIDI IN port:</translation>
    </message>
    <message>
        <source>Wybór portu MIDI OUT:</source>
        <translation>MIDI OUT port:</translation>
    </message>
    <message>
        <source>Ilość buforów</source>
        <translation>Buffers</translation>
    </message>
    <message>
        <source>Rozmiar bufora (w bajtach)</source>
        <translation>Buffer size (in bytes)</translation>
    </message>
    <message>
        <source>Opóźnienie pomiędzy pakietami (w ms)</source>
        <translation>Pause between packets (ms)</translation>
    </message>
    <message>
        <source>Rozmiar pakietu (w bajtach)</source>
        <translation>Packet size (in bytes)</translation>
    </message>
    <message>
        <source>Wybór portu MIDI IN</source>
        <translation>MIDI IN port</translation>
    </message>
    <message>
        <source>Wybór portu MIDI OUT</source>
        <translation>MIDI OUT port</translation>
    </message>
    <message>
        <source>Niektóre instrumenty mogą wymagać dodatkowego czasu na przetworzenie odebranego komunikatu System Exclusive F0 .. F7, jeżeli normalna transmisja przynosi błędy w odbiorze należy zwiększyć wartość powyższego opóźnienia.</source>
        <translation>Some instruments may need extra time to process a received System Exclusive message F0 .. F7; if normal transmission brings receive errors, increase the pause above.</translation>
    </message>
    <message>
        <source>Ustawienia zaawansowane</source>
        <translation>Advanced settings</translation>
    </message>
    <message>
        <source>Opóźnienie po wysłaniu bajtu F7:</source>
        <translation>Pause after sending an F7 byte:</translation>
    </message>
    <message>
        <source>Opóźnienie po wysłaniu bajtu F7 (w ms)</source>
        <translation>Pause after sending an F7 byte (ms)</translation>
    </message>
    <message>
        <source>bajt poza komunikatem</source>
        <translation>byte outside a message</translation>
    </message>
    <message>
        <source>bajty poza komunikatem</source>
        <translation>bytes outside a message</translation>
    </message>
    <message>
        <source>urwany</source>
        <translation>cut short</translation>
    </message>
    <message>
        <source>błędna suma kontrolna (jest %1, powinna być %2)</source>
        <translation>wrong checksum (is %1, should be %2)</translation>
    </message>
    <message>
        <source>niekomercyjny</source>
        <translation>non-commercial</translation>
    </message>
    <message>
        <source>uniwersalny</source>
        <translation>universal</translation>
    </message>
    <message>
        <source>uniwersalny RT</source>
        <translation>universal RT</translation>
    </message>
    <message>
        <source>nagłówek zrzutu sampla</source>
        <translation>sample dump header</translation>
    </message>
    <message>
        <source>pakiet danych sampla</source>
        <translation>sample data packet</translation>
    </message>
    <message>
        <source>żądanie zrzutu sampla</source>
        <translation>sample dump request</translation>
    </message>
    <message>
        <source>kod czasowy MIDI</source>
        <translation>MIDI time code</translation>
    </message>
    <message>
        <source>rozszerzenia zrzutu sampla</source>
        <translation>sample dump extensions</translation>
    </message>
    <message>
        <source>zapytanie o tożsamość</source>
        <translation>identity request</translation>
    </message>
    <message>
        <source>odpowiedź o tożsamości</source>
        <translation>identity reply</translation>
    </message>
    <message>
        <source>informacje ogólne</source>
        <translation>general information</translation>
    </message>
    <message>
        <source>zrzut pliku</source>
        <translation>file dump</translation>
    </message>
    <message>
        <source>strojenie MIDI</source>
        <translation>MIDI tuning</translation>
    </message>
    <message>
        <source>General MIDI włączony</source>
        <translation>General MIDI on</translation>
    </message>
    <message>
        <source>General MIDI wyłączony</source>
        <translation>General MIDI off</translation>
    </message>
    <message>
        <source>General MIDI 2 włączony</source>
        <translation>General MIDI 2 on</translation>
    </message>
    <message>
        <source>General MIDI</source>
        <translation>General MIDI</translation>
    </message>
    <message>
        <source>dźwięki ładowalne (DLS)</source>
        <translation>downloadable sounds (DLS)</translation>
    </message>
    <message>
        <source>odwołanie do pliku</source>
        <translation>file reference</translation>
    </message>
    <message>
        <source>sterowanie obrazem MIDI</source>
        <translation>MIDI visual control</translation>
    </message>
    <message>
        <source>MIDI-CI</source>
        <translation>MIDI-CI</translation>
    </message>
    <message>
        <source>koniec pliku</source>
        <translation>end of file</translation>
    </message>
    <message>
        <source>czekaj</source>
        <translation>wait</translation>
    </message>
    <message>
        <source>anuluj</source>
        <translation>cancel</translation>
    </message>
    <message>
        <source>NAK</source>
        <translation>NAK</translation>
    </message>
    <message>
        <source>ACK</source>
        <translation>ACK</translation>
    </message>
    <message>
        <source>kod czasowy MIDI, pełna ramka</source>
        <translation>MIDI time code, full frame</translation>
    </message>
    <message>
        <source>kod czasowy MIDI, bity użytkownika</source>
        <translation>MIDI time code, user bits</translation>
    </message>
    <message>
        <source>MIDI Show Control</source>
        <translation>MIDI Show Control</translation>
    </message>
    <message>
        <source>informacja o notacji</source>
        <translation>notation information</translation>
    </message>
    <message>
        <source>głośność główna</source>
        <translation>master volume</translation>
    </message>
    <message>
        <source>balans główny</source>
        <translation>master balance</translation>
    </message>
    <message>
        <source>strojenie dokładne</source>
        <translation>fine tuning</translation>
    </message>
    <message>
        <source>strojenie zgrubne</source>
        <translation>coarse tuning</translation>
    </message>
    <message>
        <source>sterowanie urządzeniem</source>
        <translation>device control</translation>
    </message>
    <message>
        <source>znaczniki kodu czasowego</source>
        <translation>time code cueing</translation>
    </message>
    <message>
        <source>polecenie MMC</source>
        <translation>MMC command</translation>
    </message>
    <message>
        <source>odpowiedź MMC</source>
        <translation>MMC response</translation>
    </message>
    <message>
        <source>przypisanie kontrolerów</source>
        <translation>controller destination</translation>
    </message>
    <message>
        <source>sterowanie według klawiszy</source>
        <translation>key-based control</translation>
    </message>
    <message>
        <source>skalowalna polifonia</source>
        <translation>scalable polyphony</translation>
    </message>
    <message>
        <source>sterowanie telefonem</source>
        <translation>mobile phone control</translation>
    </message>
    <message>
        <source>%1 (%2), rodzina %3, model %4, wersja %5, ID urządzenia %6
MIDI OUT: %7, MIDI IN: %8</source>
        <translation>%1 (%2), family %3, model %4, version %5, device ID %6
MIDI OUT: %7, MIDI IN: %8</translation>
    </message>
    <message>
        <source>nieznany producent</source>
        <translation>unknown manufacturer</translation>
    </message>
    <message>
        <source>Kto jest podłączony</source>
        <translation>Who is connected</translation>
    </message>
    <message>
        <source>Urządzenia, które odpowiedziały na zapytanie o tożsamość:</source>
        <translation>Devices that answered the identity request:</translation>
    </message>
    <message>
        <source>&amp;Szukaj</source>
        <translation>&amp;Search</translation>
    </message>
    <message>
        <source>&amp;Zamknij</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>Urządzenia, które odpowiedziały</source>
        <translation>Devices that answered</translation>
    </message>
    <message>
        <source>Szukaj</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Zamknij</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Nie można otworzyć żadnego portu MIDI IN !</source>
        <translation>Cannot open any MIDI IN port!</translation>
    </message>
    <message>
        <source>Szukanie...</source>
        <translation>Searching...</translation>
    </message>
    <message>
        <source>Żadne urządzenie nie odpowiedziało.</source>
        <translation>No device answered.</translation>
    </message>
    <message>
        <source>Znalezione urządzenia: %1</source>
        <translation>Devices found: %1</translation>
    </message>
    <message>
        <source> Nie otwarto portów: %1.</source>
        <translation> Ports not opened: %1.</translation>
    </message>
    <message>
        <source>&amp;Sprawdź zrzut: zażądaj</source>
        <translation>&amp;Verify dump: request</translation>
    </message>
    <message>
        <source>razy i porównaj</source>
        <translation>times and compare</translation>
    </message>
    <message>
        <source>Sprawdź zrzut</source>
        <translation>Verify dump</translation>
    </message>
    <message>
        <source>Ile razy zażądać</source>
        <translation>How many times to request</translation>
    </message>
    <message>
        <source>Zrzut sprawdzony: wszystkie pobrania (%1) zgodne, bajtów: %2</source>
        <translation>Dump verified: all takes (%1) agree, bytes: %2</translation>
    </message>
    <message>
        <source>, poprawne sumy kontrolne: %1</source>
        <translation>, correct checksums: %1</translation>
    </message>
    <message>
        <source>Zrzut NIE jest sprawdzony !</source>
        <translation>The dump is NOT verified!</translation>
    </message>
    <message>
        <source>
Wykonano %1 z %2 pobrań.</source>
        <translation>
Takes made: %1 of %2.</translation>
    </message>
    <message>
        <source>
Nic nie nagrano.</source>
        <translation>
Nothing was recorded.</translation>
    </message>
    <message>
        <source>brak</source>
        <translation>none</translation>
    </message>
    <message>
        <source>
Pobranie %1 różni się od pierwszego na bajcie %2: %3 / %4.</source>
        <translation>
Take %1 differs from the first at byte %2: %3 / %4.</translation>
    </message>
    <message>
        <source>
Błędne sumy kontrolne: %1 z %2; pierwsza w komunikacie %3 (bajt %4): jest %5, powinna być %6.</source>
        <translation>
Wrong checksums: %1 of %2; the first in message %3 (byte %4): is %5, should be %6.</translation>
    </message>
    <message>
        <source>Kto &amp;jest podłączony...</source>
        <translation>&amp;Who is connected...</translation>
    </message>
    <message>
        <source>MIDI-CI: negocjacja protokołu</source>
        <translation>MIDI-CI: protocol negotiation</translation>
    </message>
    <message>
        <source>MIDI-CI: odpowiedź na negocjację</source>
        <translation>MIDI-CI: negotiation reply</translation>
    </message>
    <message>
        <source>MIDI-CI: nowy protokół</source>
        <translation>MIDI-CI: set new protocol</translation>
    </message>
    <message>
        <source>MIDI-CI: test protokołu</source>
        <translation>MIDI-CI: protocol test</translation>
    </message>
    <message>
        <source>MIDI-CI: odpowiedź na test protokołu</source>
        <translation>MIDI-CI: protocol test reply</translation>
    </message>
    <message>
        <source>MIDI-CI: protokół potwierdzony</source>
        <translation>MIDI-CI: protocol confirmed</translation>
    </message>
    <message>
        <source>MIDI-CI: zapytanie o profile</source>
        <translation>MIDI-CI: profile inquiry</translation>
    </message>
    <message>
        <source>MIDI-CI: odpowiedź o profilach</source>
        <translation>MIDI-CI: profile inquiry reply</translation>
    </message>
    <message>
        <source>MIDI-CI: włączenie profilu</source>
        <translation>MIDI-CI: set profile on</translation>
    </message>
    <message>
        <source>MIDI-CI: wyłączenie profilu</source>
        <translation>MIDI-CI: set profile off</translation>
    </message>
    <message>
        <source>MIDI-CI: profil włączony</source>
        <translation>MIDI-CI: profile enabled</translation>
    </message>
    <message>
        <source>MIDI-CI: profil wyłączony</source>
        <translation>MIDI-CI: profile disabled</translation>
    </message>
    <message>
        <source>MIDI-CI: profil dodany</source>
        <translation>MIDI-CI: profile added</translation>
    </message>
    <message>
        <source>MIDI-CI: profil usunięty</source>
        <translation>MIDI-CI: profile removed</translation>
    </message>
    <message>
        <source>MIDI-CI: zapytanie o szczegóły profilu</source>
        <translation>MIDI-CI: profile details inquiry</translation>
    </message>
    <message>
        <source>MIDI-CI: szczegóły profilu</source>
        <translation>MIDI-CI: profile details reply</translation>
    </message>
    <message>
        <source>MIDI-CI: dane profilu</source>
        <translation>MIDI-CI: profile specific data</translation>
    </message>
    <message>
        <source>MIDI-CI: zapytanie o wymianę właściwości</source>
        <translation>MIDI-CI: property exchange inquiry</translation>
    </message>
    <message>
        <source>MIDI-CI: odpowiedź o wymianie właściwości</source>
        <translation>MIDI-CI: property exchange reply</translation>
    </message>
    <message>
        <source>MIDI-CI: pobranie właściwości</source>
        <translation>MIDI-CI: get property</translation>
    </message>
    <message>
        <source>MIDI-CI: odpowiedź z właściwością</source>
        <translation>MIDI-CI: get property reply</translation>
    </message>
    <message>
        <source>MIDI-CI: ustawienie właściwości</source>
        <translation>MIDI-CI: set property</translation>
    </message>
    <message>
        <source>MIDI-CI: odpowiedź na ustawienie</source>
        <translation>MIDI-CI: set property reply</translation>
    </message>
    <message>
        <source>MIDI-CI: subskrypcja</source>
        <translation>MIDI-CI: subscription</translation>
    </message>
    <message>
        <source>MIDI-CI: odpowiedź na subskrypcję</source>
        <translation>MIDI-CI: subscription reply</translation>
    </message>
    <message>
        <source>MIDI-CI: powiadomienie</source>
        <translation>MIDI-CI: notify</translation>
    </message>
    <message>
        <source>MIDI-CI: zapytanie o możliwości procesu</source>
        <translation>MIDI-CI: process inquiry capabilities</translation>
    </message>
    <message>
        <source>MIDI-CI: odpowiedź o możliwościach</source>
        <translation>MIDI-CI: process inquiry capabilities reply</translation>
    </message>
    <message>
        <source>MIDI-CI: raport komunikatów</source>
        <translation>MIDI-CI: MIDI message report</translation>
    </message>
    <message>
        <source>MIDI-CI: odpowiedź na raport</source>
        <translation>MIDI-CI: MIDI message report reply</translation>
    </message>
    <message>
        <source>MIDI-CI: koniec raportu</source>
        <translation>MIDI-CI: end of MIDI message report</translation>
    </message>
    <message>
        <source>MIDI-CI: wykrywanie</source>
        <translation>MIDI-CI: discovery</translation>
    </message>
    <message>
        <source>MIDI-CI: odpowiedź na wykrywanie</source>
        <translation>MIDI-CI: discovery reply</translation>
    </message>
    <message>
        <source>MIDI-CI: zapytanie o punkt końcowy</source>
        <translation>MIDI-CI: endpoint inquiry</translation>
    </message>
    <message>
        <source>MIDI-CI: informacja o punkcie końcowym</source>
        <translation>MIDI-CI: endpoint information</translation>
    </message>
    <message>
        <source>MIDI-CI: ACK</source>
        <translation>MIDI-CI: ACK</translation>
    </message>
    <message>
        <source>MIDI-CI: unieważnienie MUID</source>
        <translation>MIDI-CI: invalidate MUID</translation>
    </message>
    <message>
        <source>MIDI-CI: NAK</source>
        <translation>MIDI-CI: NAK</translation>
    </message>
</context>
</TS>
