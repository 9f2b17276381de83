// vantor-cli audio: what the music CD engine sees in an audio file, its decoding to CD
// audio, and the tracks of an audio CD read back into WAVE files.

#include "cli/audio_drive.h"
#include "cli/command.h"
#include "cli/drive_choice.h"
#include "cli/job_progress.h"

#include "audiodisc/audio_burn_jobs.h"
#include "audiodisc/audio_burner.h"
#include "audiodisc/audio_cue.h"
#include "audiodisc/audio_decoder.h"
#include "audiodisc/audio_extract.h"
#include "audiodisc/audio_file.h"
#include "audiodisc/audio_tags.h"
#include "audiodisc/audio_text.h"
#include "audiodisc/cue_file.h"
#include "audiodisc/mp3_file.h"
#include "audiodisc/ogg_file.h"
#include "audiodisc/wav_file.h"
#include "audiodisc/wma_file.h"
#include "drive/drive_choice.h"
#include "platform/byte_order.h"
#include "platform/format_number.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

namespace vantor::cli {
namespace {

using namespace vantor::audiodisc;

// Each subcommand of "vantor-cli audio" is a function that reads its options from Args and then
// works through the audiodisc library, and run() dispatches to it by the first word. Options are
// taken before rest() or next(), because rest() takes every word that is left. info and decode
// work on one TAudioFile at a time. burn builds the CD-TEXT, measures the files in parallel, fills
// a TKesAudioCDBurner and runs its job on a LoopScope with a JobView that formats the progress
// lines, and erase and extract run their jobs the same way. Failures are thrown as Failure or
// UsageError, and kAudio registers the command when the program starts.
const char* const kUsage =
    "Usage: vantor-cli audio info [--no-measure] FILE...\n"
    "       vantor-cli audio decode FILE -o OUT\n"
    "       vantor-cli audio burn [-d DRIVE] [--pause SECONDS] [--close] [--verify] [--cache MB]\n"
    "                             [--tao] [--title T] [--performer P] [--track-text N:TITLE[:PERFORMER]]...\n"
    "                             [--cd-text SHEET] [--mcn DIGITS] [--no-tags] FILE...\n"
    "       vantor-cli audio erase [-d DRIVE] [--quick|--full]\n"
    "       vantor-cli audio tracks [-d DRIVE] [--save-cd-text FILE]\n"
    "       vantor-cli audio extract [-d DRIVE] [--track N]... [--force] DIR\n\n"
    "info    shows each file's kind, channels, sample rate, bit rate, play time\n"
    "        (minutes:seconds:frames, 75 frames a second), the CD sectors it fills when\n"
    "        decoded and its tags. --no-measure skips counting the sectors (which decodes\n"
    "        files whose headers do not give their exact length).\n"
    "decode  decodes FILE to CD audio (44,100 Hz, 16-bit little-endian, stereo): raw\n"
    "        samples, or a WAV file when OUT ends in .wav.\n"
    "burn    writes the files to the CD-R or CD-RW in the drive as an audio CD, one track\n"
    "        per file in the order given, disc at once: the tracks follow one another with\n"
    "        only the pause asked for (0 keeps a live album gapless) and the disc carries\n"
    "        CD-TEXT. A drive that cannot write disc at once, or --tao, writes track at once\n"
    "        (no CD-TEXT). --pause is the silence before each track after the first\n"
    "        (default 2 seconds, 0 to 873). CD-TEXT comes from the files' tags (title,\n"
    "        artist, album, composer; --no-tags leaves them out), then from --cd-text (a CUE\n"
    "        sheet or \"Album Title = ...\", \"Track 01 Title = ...\" lines), --title and\n"
    "        --performer (the album) and --track-text (one track). --mcn is the disc's\n"
    "        13-digit catalogue number. The session is left open for another one\n"
    "        unless --close is given. --verify reads every track back and compares it with\n"
    "        its source. --cache is the decoded audio kept ahead of the drive (2 to 900 MB,\n"
    "        default 8). The tracks are measured (from their headers where these give the\n"
    "        exact length, else by decoding) and checked against the free room on the disc\n"
    "        (and against the 99 tracks an audio CD holds) before anything is written.\n"
    "erase   blanks a CD-RW or DVD-RW (--quick, the default, or --full), or formats a\n"
    "        DVD+RW or DVD-RAM.\n"
    "tracks  lists the tracks of the CD in the drive: start (the disc's minutes:seconds:frames),\n"
    "        length, pre-gap (the pause before it), kind (audio or data) and session, and its\n"
    "        CD-TEXT. --save-cd-text writes the CD-TEXT packs to FILE (a 4-byte header and\n"
    "        the packs of 18 bytes).\n"
    "extract reads audio tracks of the CD into DIR as WAV files (44,100 Hz, 16-bit, stereo)\n"
    "        named \"01 - Title.wav\" from the CD-TEXT, else Track01.wav ...: every audio track, or those "
    "named with\n"
    "        --track (repeatable). Existing files are kept unless --force is given.\n"
    "Files that are not WAV, MP3, WMA or Ogg Vorbis are reported; the exit code is then 1.\n"
    "Drive choice (burn, erase, tracks, extract):\n";

// Shared by info, decode and burn, so that an unrecognised file is always reported in the same
// words.
std::string notAudio(const std::string& path) {
  return "\"" + path + "\" is not a WAV, MP3, WMA or Ogg Vorbis file (or cannot be read)";
}

// Empty values print nothing, so tags a file lacks leave no line behind them.
void line(const char* name, const std::string& value) {
  if (!value.empty()) std::cout << "  " << name << ": " << value << "\n";
}

// Only MP3, WMA and Ogg files have tags printed here; any other kind, such as WAV, prints none.
void printTags(const TAudioFile& f) {
  if (f.AudioKind() == akMP3) {
    const TMP3File& m = *f.MP3();
    const TID3v2& v2 = m.ID3v2();
    const TID3v1& v1 = m.ID3v1();
    // Chooses field by field, so an ID3v2 title wins but an empty ID3v2 artist still falls back to
    // the ID3v1 one.
    auto pick = [](const std::string& a, const std::string& b) { return a.empty() ? b : a; };
    line("title", pick(v2.Title(), v1.Title()));
    line("artist", pick(v2.Artist(), v1.Artist()));
    line("album", pick(v2.Album(), v1.Album()));
    // A track number of 0 counts as absent, both for the choice between the two tags and for
    // printing.
    const int track = v2.Track() ? v2.Track() : v1.Track();
    if (track) line("track", std::to_string(track));
    line("year", pick(v2.Year(), v1.Year()));
    line("genre", pick(v2.Genre(), std::string(v1.Genre())));
    line("comment", pick(v2.Comment(), v1.Comment()));
    line("encoder", m.Encoder());
    if (m.VBR().Found) line("vbr header", m.VBR().ID + ", " + std::to_string(m.VBR().Frames) + " frames");
  } else if (f.AudioKind() == akWMA) {
    const TWMAfile& w = *f.WMA();
    line("title", Utf16ToUtf8(w.Title()));
    line("artist", Utf16ToUtf8(w.Artist()));
    line("album", Utf16ToUtf8(w.Album()));
    if (w.Track()) line("track", std::to_string(w.Track()));
    line("year", Utf16ToUtf8(w.Year()));
    line("genre", Utf16ToUtf8(w.Genre()));
    line("comment", Utf16ToUtf8(w.Comment()));
  } else if (f.AudioKind() == akOGG) {
    const TOGGFile& o = *f.OGG();
    line("title", o.Title());
    line("artist", o.Artist());
    line("album", o.Album());
    if (o.Track()) line("track", std::to_string(o.Track()));
    line("year", o.Date());
    line("genre", o.Genre());
    line("comment", o.Comment());
    line("vendor", o.Vendor());
  }
}

// Each file is handled on its own: a file that is not audio, or whose sectors cannot be counted,
// is reported on stderr, sets the exit code to 1 and does not stop the remaining files.
int info(Args& args) {
  const bool measure = !args.flag("--no-measure");
  const auto files = args.rest();
  if (files.empty()) throw UsageError("name at least one file");
  int status = 0;
  for (const auto& path : files) {
    TAudioFile f(path);
    if (f.AudioKind() == akNone) {
      std::cerr << "vantor-cli audio: " << notAudio(path) << "\n";
      status = 1;
      continue;
    }
    std::cout << path << "\n";
    line("kind", std::string(AudioKindName(f.AudioKind())));
    line("channels", std::to_string(f.Channels()));
    line("sample rate", std::to_string(f.SampleRate()) + " Hz");
    line("bit rate", std::to_string(f.BitRate()) + " kbit/s");
    line("play time", FramesToTime(f.PlayTime()));
    if (measure) {
      // MeasureSectors returns a count above 0 on success; otherwise LastError holds the reason.
      if (f.MeasureSectors() > 0) {
        // The sector count is also shown as a minutes:seconds:frames time, counting one sector as
        // one frame.
        line("sectors", std::to_string(f.SectorCount()) + " (" + FramesToTime(f.SectorCount()) + ")");
      } else {
        std::cerr << "vantor-cli audio: " << path << ": " << f.LastError() << "\n";
        status = 1;
      }
    }
    printTags(f);
  }
  return status;
}

int decode(Args& args) {
  const auto out = args.option("-o");
  const auto in = args.next();
  args.done();
  if (!in) throw UsageError("name the file to decode");
  if (!out) throw UsageError("name the output with -o OUT");
  // The suffix is compared in upper case, so "out.Wav" and "OUT.WAV" both produce a WAV file;
  // anything else gets raw samples.
  const bool wave = out->size() >= 4 && UpperAscii(out->substr(out->size() - 4)) == ".WAV";

  TAudioFile f(*in);
  if (f.AudioKind() == akNone) throw Failure(notAudio(*in));
  if (!f.OpenDecoder()) throw Failure(f.LastError());

  std::ofstream file(*out, std::ios::binary | std::ios::trunc);
  if (!file) throw Failure("cannot create \"" + *out + "\"");
  // A header with a data length of 0 reserves the space; it is rewritten at the end, once the real
  // length is known.
  if (wave) {
    const auto h = CdWaveHeader(0);
    file.write(reinterpret_cast<const char*>(h.data()), h.size());
  }
  uint64_t total = 0;
  // Each block's output is written before the end marker is checked, because the call that returns
  // -1 can still have produced bytes.
  for (;;) {
    const int r = f.DecodeBlock();
    file.write(reinterpret_cast<const char*>(f.OutputBuffer()), f.BytesProduced());
    total += static_cast<uint64_t>(f.BytesProduced());
    if (r == -1) break;
  }
  if (wave) {
    // WAV sizes are 32-bit and the RIFF size field counts 36 bytes more than the data, so the data
    // must stay that far below the limit.
    if (total > UINT32_MAX - 36) throw Failure("the decoded audio is too long for a WAV file");
    const auto h = CdWaveHeader(static_cast<uint32_t>(total));
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(h.data()), h.size());
  }
  file.close();
  // Closing first flushes the stream, so a write that failed anywhere in the file shows up in this
  // single check.
  if (!file) throw Failure("cannot write \"" + *out + "\"");
  // A decoder error left behind after the loop is printed as a warning, but the command still
  // succeeds.
  if (!f.LastError().empty()) std::cerr << "vantor-cli audio: " << *in << ": " << f.LastError() << "\n";
  // Rounded up: a partial sector at the end counts as a whole one.
  const uint64_t sectors = (total + TAudioFile::kSectorSize - 1) / TAudioFile::kSectorSize;
  std::cout << *out << ": " << total << " bytes of CD audio, " << sectors << " sectors ("
            << FramesToTime(sectors) << ")\n";
  return 0;
}

// "0:02:00" from CD frames (75 a second).
std::string minutes(uint64_t frames) {
  // One minute is 4500 frames (75 × 60); for example 150 frames become "0:02:00" and 4574 frames
  // become "1:00:74".
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(frames / 4500),
                static_cast<unsigned long long>(frames / 75 % 60),
                static_cast<unsigned long long>(frames % 75));
  return text;
}

// sectors stays 0 both for non-audio files and for failed measurements; error then holds LastError
// or the text of the exception.
struct Measured {
  TAudioKind kind = akNone;
  uint32_t sectors = 0;
  std::string error;
};

// Every file measured, on as many threads as the machine has processors: most lengths come
// from the headers, the rest are decoded, and the files do not depend on one another.
std::vector<Measured> measureFiles(const std::vector<std::string>& files) {
  // Each slot is written only by the thread that claimed its index, so the threads fill out
  // without a lock.
  std::vector<Measured> out(files.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    // The atomic post-increment gives every index to exactly one thread, and a thread stops once
    // the counter passes the end of the list.
    for (size_t i; (i = next++) < files.size();) {
      TAudioFile f(files[i]);
      out[i].kind = f.AudioKind();
      // Non-audio files are left with kind akNone for the caller to report; they are not measured.
      if (out[i].kind == akNone) continue;
      try {
        out[i].sectors = f.MeasureSectors();
        out[i].error = f.LastError();
      } catch (const EAudioReadError& e) {
        out[i].error = e.what();
      }
    }
  };
  // hardware_concurrency may return 0, hence the floor of 1; the count is capped at the number of
  // files, so 3 files on 8 processors use 3 threads: two started here plus the calling thread.
  const size_t count = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), files.size());
  std::vector<std::thread> threads;
  for (size_t t = 1; t < count; ++t) threads.emplace_back(work);
  // The calling thread measures files too, and then waits for the others.
  work();
  for (auto& t : threads) t.join();
  return out;
}

// "N:TITLE[:PERFORMER]" of --track-text.
void trackText(const std::string& spec, size_t tracks, TCdText& text) {
  const size_t colon = spec.find(':');
  const int n = colon == std::string::npos ? 0 : TextToInt(spec.substr(0, colon));
  // The number must be written in plain form: "01", "+1" or a missing colon are rejected (no colon
  // gives n = 0), while surrounding spaces pass because of Trim.
  if (n < 1 || static_cast<size_t>(n) > tracks || std::to_string(n) != Trim(spec.substr(0, colon)))
    throw UsageError("--track-text: expected N:TITLE[:PERFORMER] with N from 1 to " + std::to_string(tracks) +
                     ", got \"" + spec + "\"");
  // colon is known to be found here, since n would otherwise be 0 and rejected above.
  const std::string rest = spec.substr(colon + 1);
  const size_t second = rest.find(':');
  TCdTextEntry& e = text.Tracks[static_cast<size_t>(n - 1)];
  // The title ends at the second colon and the performer takes all the rest, colons included;
  // without a second colon the performer is left as it was.
  e.Title = rest.substr(0, second);
  if (second != std::string::npos) e.Performer = rest.substr(second + 1);
}

// The CD-TEXT of the burn: the tags, then the sheet, then the options, each filling in
// what it gives.
struct TextOptions {
  bool noTags = false;
  std::optional<std::string> sheet, title, performer, mcn;
  std::vector<std::string> trackTexts;
  // Taken before the files: rest() takes every word that is left.
  explicit TextOptions(Args& args)
      : noTags(args.flag("--no-tags")), sheet(args.option("--cd-text")), title(args.option("--title")),
        performer(args.option("--performer")), mcn(args.option("--mcn")),
        trackTexts(args.options("--track-text")) {}
};

// Each source overwrites the one before it: the tags first, then the sheet, then the options; mcn
// and isrc are filled as side results for the caller.
TCdText burnText(const TextOptions& o, const std::vector<std::string>& files, std::string& mcn,
                 std::vector<std::string>& isrc) {
  TCdText text;
  text.Tracks.resize(files.size());
  if (!o.noTags) {
    std::string artist;
    bool sameArtist = true;
    for (size_t i = 0; i < files.size(); ++i) {
      // Each file is opened once more here just for its tags, apart from the later measuring.
      const TAudioTags tags = ReadTags(TAudioFile(files[i]));
      text.Tracks[i].Title = tags.Title;
      text.Tracks[i].Performer = tags.Artist;
      text.Tracks[i].Composer = tags.Composer;
      // The album title comes from the first file that carries one.
      if (text.Album.Title.empty()) text.Album.Title = tags.Album;
      if (i == 0) artist = tags.Artist;
      // The album performer is set only when every file names the same artist as the first;
      // several artists leave it empty.
      sameArtist = sameArtist && tags.Artist == artist;
    }
    if (sameArtist) text.Album.Performer = artist;
  }
  // Only non-empty fields are copied, so a sheet never blanks a value that a tag already gave.
  auto fill = [](TCdTextEntry& to, const TCdTextEntry& from) {
    for (auto m : {&TCdTextEntry::Title, &TCdTextEntry::Performer, &TCdTextEntry::Songwriter,
                   &TCdTextEntry::Composer, &TCdTextEntry::Arranger, &TCdTextEntry::Message})
      if (!(from.*m).empty()) to.*m = from.*m;
  };
  if (const auto& sheetPath = o.sheet) {
    std::ifstream in(*sheetPath, std::ios::binary);
    if (!in) throw Failure("cannot read \"" + *sheetPath + "\"");
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const TCdTextSheet sheet = ParseCdTextSheet(body);
    if (!sheet.Error.empty()) throw Failure(*sheetPath + ": " + sheet.Error);
    fill(text.Album, sheet.Text.Album);
    // Sheet tracks beyond the file count are ignored, and files beyond the sheet keep their tag
    // text.
    for (size_t i = 0; i < sheet.Text.Tracks.size() && i < files.size(); ++i)
      fill(text.Tracks[i], sheet.Text.Tracks[i]);
    if (!sheet.Catalog.empty()) mcn = sheet.Catalog;
    // The sheet's ISRC list replaces the whole list, including when it is shorter than the list of
    // files.
    isrc = sheet.Isrc;
  }
  // An option that is present replaces the album field even when its value is empty.
  if (o.title) text.Album.Title = *o.title;
  if (o.performer) text.Album.Performer = *o.performer;
  for (const auto& spec : o.trackTexts) trackText(spec, files.size(), text);
  if (o.mcn) mcn = *o.mcn;
  // The MCN is checked whatever its source, the sheet or --mcn, before any file is measured.
  if (!mcn.empty() && !ValidMcn(mcn)) throw UsageError("--mcn takes 13 digits, got \"" + mcn + "\"");
  return text;
}

int burnAudio(Args& args) {
  double pauseSeconds = 2.0;
  if (const auto p = args.option("--pause")) {
    char* end = nullptr;
    // !(pauseSeconds >= 0) also rejects NaN; the limit keeps the frame count within uint16_t: 873
    // s is 65475 frames, and 874 s is 65550, which is refused.
    pauseSeconds = std::strtod(p->c_str(), &end);
    if (p->empty() || *end != '\0' || !(pauseSeconds >= 0) || pauseSeconds * 75 > 65535)
      throw UsageError("--pause takes seconds from 0 to 873");
  }
  // Rounded to whole frames: the default of 2 seconds gives 150.
  const auto pause = static_cast<uint16_t>(std::lround(pauseSeconds * 75));
  const bool close = args.flag("--close");
  const bool verify = args.flag("--verify");
  const long long cacheMB = args.integer("--cache", 2, 900).value_or(8);
  const bool tao = args.flag("--tao");
  TKesAudioCDBurner burner;
  chooseAudioDrive(args, burner);
  const TextOptions textOptions(args);
  const auto files = args.rest();
  if (files.empty()) throw UsageError("name at least one audio file");
  std::string mcn;
  std::vector<std::string> isrc;
  // The CD-TEXT is built before the slow measuring, so a bad sheet, track text or MCN fails at
  // once.
  const TCdText text = burnText(textOptions, files, mcn, isrc);

  std::cout << "Measuring " << files.size() << (files.size() == 1 ? " file" : " files") << "\n" << std::flush;
  const std::vector<Measured> measured = measureFiles(files);
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    if (measured[i].kind == akNone) throw Failure(notAudio(path));
    if (measured[i].sectors == 0) throw Failure("\"" + path + "\" cannot be decoded: " + measured[i].error);
    // AddTrack refuses a track once the list holds kMaxTracks entries.
    if (!burner.AddTrack(path, measured[i].sectors, pause))
      throw Failure("\"" + path + "\" cannot be added: the list holds " + std::to_string(kMaxTracks) +
                    " tracks");
  }
  for (size_t i = 0; i < files.size(); ++i) {
    // Tracks beyond the sheet's ISRC list get an empty code, which is not checked.
    const std::string code = i < isrc.size() ? isrc[i] : std::string();
    if (!code.empty() && !ValidIsrc(code))
      throw Failure("the ISRC \"" + code + "\" of track " + std::to_string(i + 1) + " is not valid");
    burner.SetTrackInfo(static_cast<int>(i), 0, code, text.Tracks[i]);
  }
  burner.AlbumText = text.Album;
  burner.Mcn = mcn;
  burner.WriteMode = tao ? TKesAudioCDBurner::wmTrackAtOnce : TKesAudioCDBurner::wmDiscAtOnce;
  burner.SetCacheSize(static_cast<uint64_t>(cacheMB) * 1024 * 1024);
  burner.CloseDisc = close;
  burner.Verify = verify;
  // CheckTracks runs after all settings are in place and before the drive writes anything.
  if (const std::string problem = burner.CheckTracks(); !problem.empty()) throw Failure(problem);
  const uint64_t total = burner.TotalSectors();
  std::cout << "Writing " << files.size() << " track" << (files.size() == 1 ? "" : "s") << ", "
            << minutes(total) << " (" << megabytes(total * TAudioFile::kSectorSize) << " MB) to "
            << burner.Device().SelectedName() << "\n"
            << std::flush;

  LoopScope scope;
  TAudioBurnJob job(burner);
  JobView view;
  view.format = [&](const platform::JobProgress& p) {
    const uint32_t size = burner.DriveBufferSize();
    // free is clamped to size so the subtraction below cannot wrap; for example size 1000 and free
    // 250 show "drive 75 %". A size of 0 leaves the drive figure out.
    const uint32_t free = std::min(burner.DriveBufferFree(), size);
    std::string line = p.phase;
    if (!p.item.empty()) line += "  " + p.item;
    line += "  " + megabytes(p.done * TAudioFile::kSectorSize) + " of " +
            megabytes(p.total * TAudioFile::kSectorSize) + " MB  buffer " +
            std::to_string(burner.CacheFillPercent()) + " %";
    if (size) line += "  drive " + std::to_string((uint64_t{size} - free) * 100 / size) + " %";
    return line;
  };
  const platform::JobResult r = runJob(job, scope.loop(), view);
  // Verify results are printed even when the job failed, before that failure is thrown.
  for (const auto& v : burner.VerifyResults()) {
    std::cout << "track " << v.Track << " (" << v.Sectors << " sectors from " << v.Start << "): ";
    if (v.Identical)
      std::cout << "identical\n";
    else if (!v.Problem.empty())
      std::cout << v.Problem << "\n";
    else
      std::cout << "differs from sector " << v.FirstDifference << "\n";
  }
  if (!r.ok()) throw Failure(r.error);
  // The text for aeNone serves as the success word of the summary line.
  std::cout << TKesAudioCDBurner::ErrorText(aeNone) << ": " << burner.WrittenSectors() << " sectors written, "
            << (close ? "disc closed" : "session closed, the disc stays open for another session") << "\n";
  return 0;
}

int eraseAudio(Args& args) {
  const bool quick = args.flag("--quick");
  const bool full = args.flag("--full");
  if (quick && full) throw UsageError("--quick and --full exclude each other");
  TKesAudioCDBurner burner;
  chooseAudioDrive(args, burner);
  args.done();
  LoopScope scope;
  // --quick is the default: only --full asks for a full blank.
  TAudioEraseJob job(burner, !full);
  JobView view;
  view.format = [](const platform::JobProgress& p) { return p.phase + "..."; };
  const platform::JobResult r = runJob(job, scope.loop(), view);
  if (!r.ok()) throw Failure(r.error);
  std::cout << "ERASE DONE\n";
  return 0;
}

// The disc's CD-TEXT under its track list.
void printCdText(const TAudioToc& toc) {
  if (toc.CdTextPacks.empty()) return;
  // The pack count is the byte length divided by kCdTextPackBytes; packs with a wrong CRC are left
  // out of that data and only counted.
  std::cout << "\nCD-TEXT (" << toc.CdTextPacks.size() / kCdTextPackBytes << " packs";
  if (toc.CdTextBadCrc) std::cout << ", " << toc.CdTextBadCrc << " with a wrong CRC left out";
  std::cout << ")\n";
  auto show = [](const std::string& who, const TCdTextEntry& e) {
    if (e.Empty()) return;
    std::cout << who << ": " << e.Title;
    if (!e.Performer.empty()) std::cout << " / " << e.Performer;
    std::cout << "\n";
    for (const auto& [name, value] : {std::pair{"songwriter", &e.Songwriter},
                                      {"composer", &e.Composer},
                                      {"arranger", &e.Arranger},
                                      {"message", &e.Message}})
      if (!value->empty()) std::cout << "    " << name << ": " << *value << "\n";
  };
  show("Album", toc.Text.Album);
  for (size_t i = 0; i < toc.Text.Tracks.size(); ++i) {
    char who[16];
    // Track labels are right-aligned in five columns and numbered from the disc's first CD-TEXT
    // track.
    std::snprintf(who, sizeof who, "%5d", toc.Text.FirstTrack + static_cast<int>(i));
    show(who, toc.Text.Tracks[i]);
  }
}

int tracks(Args& args) {
  drive::TSCSIDevice device;
  chooseDrive(args, device);
  const auto saveText = args.option("--save-cd-text");
  args.done();
  // "?" stands in the messages when the device has no drive letter.
  const std::string drive = device.DriveLetter().empty() ? "?" : device.DriveLetter();
  const TAudioToc toc = ReadAudioToc(device);
  if (!toc.Ok()) throw Failure(drive + ": " + toc.Error);
  size_t audio = 0;
  for (const auto& t : toc.Tracks) audio += t.Audio() ? 1 : 0;
  std::cout << drive << ": " << toc.Tracks.size() << (toc.Tracks.size() == 1 ? " track" : " tracks") << " ("
            << audio << " audio) in " << toc.Sessions << (toc.Sessions == 1 ? " session" : " sessions")
            << "\n\nTrack  Start     Length    Pre-gap   Kind   Session\n";
  char row[96];
  for (const auto& t : toc.Tracks) {
    // Start and lead-out are addresses, shifted by kCdLbaOffset to give the disc's own time;
    // length and pre-gap are durations and are not shifted.
    std::snprintf(row, sizeof row, "%5d  %-8s  %-8s  %-8s  %-5s  %d\n", t.Number,
                  FramesToTime(uint64_t{t.Start} + kCdLbaOffset).c_str(), FramesToTime(t.Length).c_str(),
                  FramesToTime(t.PreGap).c_str(), t.Audio() ? "audio" : "data", t.Session);
    std::cout << row;
  }
  std::cout << "Lead-out  " << FramesToTime(uint64_t{toc.LeadOut} + kCdLbaOffset) << "\n";
  // The codes of the Q sub-channel: the disc's catalogue number and each track's ISRC.
  if (!toc.Mcn.empty()) std::cout << "\nCatalogue number (MCN): " << toc.Mcn << "\n";
  bool isrcTitle = false;
  for (const auto& t : toc.Tracks) {
    if (t.Isrc.empty()) continue;
    // The ISRC heading is printed once, before the first track that has a code; it gets its own
    // blank line only when no MCN line came before it.
    if (!isrcTitle) std::cout << (toc.Mcn.empty() ? "\n" : "") << "ISRC\n";
    isrcTitle = true;
    std::snprintf(row, sizeof row, "%5d: %s\n", t.Number, t.Isrc.c_str());
    std::cout << row;
  }
  printCdText(toc);
  if (saveText) {
    // Checked after the listing, so a disc without CD-TEXT still shows its tracks before the
    // command fails.
    if (toc.CdTextPacks.empty()) throw Failure(drive + ": the disc has no CD-TEXT");
    const auto bytes = CdTextPackFile(toc.CdTextPacks);
    std::ofstream out(*saveText, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw Failure("cannot write \"" + *saveText + "\"");
  }
  return 0;
}

int extract(Args& args) {
  TExtractRequest request;
  request.Overwrite = args.flag("--force");
  // Each --track must be a plain number from 1 to 99; an empty list leaves the choice of every
  // audio track to the job.
  for (const auto& n : args.options("--track")) {
    const int number = TextToInt(n);
    if (number < 1 || number > 99 || std::to_string(number) != Trim(n))
      throw UsageError("--track: expected a track number from 1 to 99, got \"" + n + "\"");
    request.Tracks.push_back(number);
  }
  drive::TSCSIDevice device;
  chooseDrive(args, device);
  const auto folder = args.next();
  args.done();
  if (!folder) throw UsageError("name the folder for the WAV files");
  request.Folder = *folder;
  const std::string drive = device.DriveLetter().empty() ? "?" : device.DriveLetter();

  LoopScope scope;
  TAudioExtractJob job(device, request);
  JobView view;
  view.format = [](const platform::JobProgress& p) {
    if (p.unit != "sectors") return p.phase + " ...";
    return p.phase + " " + p.item + ": " + std::to_string(p.percent()) + " %  (" + FramesToTime(p.done) +
           " of " + FramesToTime(p.total) + ")";
  };
  const platform::JobResult result = runJob(job, scope.loop(), view);
  // A non-empty ExistingTarget means the job stopped at a file that already exists, so the message
  // points to --force.
  if (!result.ok())
    throw Failure(drive + ": " + result.error +
                  (job.ExistingTarget().empty() ? "" : " (--force replaces it)"));
  const auto written = job.Written();
  std::cout << written.size() << (written.size() == 1 ? " track" : " tracks") << " written to " << *folder
            << "\n";
  return 0;
}

int run(Args& args) {
  const auto sub = args.next();
  if (!sub) throw UsageError("name a subcommand: info, decode, burn, erase, tracks or extract");
  // Read errors from the audio files are turned into Failure, so they are reported like every
  // other failure; UsageError passes through unchanged.
  try {
    if (*sub == "info") return info(args);
    if (*sub == "decode") return decode(args);
    if (*sub == "burn") return burnAudio(args);
    if (*sub == "erase") return eraseAudio(args);
    if (*sub == "tracks") return tracks(args);
    if (*sub == "extract") return extract(args);
  } catch (const EAudioReadError& e) {
    throw Failure(e.what());
  }
  // Reached only when no subcommand name matched, since each matching branch returns.
  throw UsageError("unknown subcommand \"" + *sub + "\"");
}

// kUsage ends with the "Drive choice" heading, so kDriveOption is appended straight after it.
const Registration kAudio(
    {"audio", "shows audio files, decodes them, burns them as an audio CD, lists and extracts its tracks",
     std::string(kUsage) + kDriveOption, run});

} // namespace
} // namespace vantor::cli
