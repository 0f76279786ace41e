;;; The sample game, script 0: one room with a picture and a walker.
;;; Export 0 is the game object the interpreter starts.
(script# 0)

(public sampleGame 0)

(global
	quitNow 3
	lastGlobal 99
)

(instance sampleGame of Game
	(method (play &tmp ev under x w h)
		;; On the debug stream first, so a run shows the game started
		;; even when a later call stops it.
		(DbugStr "sample game: play\n")
		(= curRoomNum 100)
		(DrawPic 100)
		;; The picture window's visual map goes to the screen at once
		;; (Graph 12: show bits); the walker below is drawn by hand rather
		;; than as a cast member, which keeps the sample to one script.
		(Graph 12 0 0 190 320 1)
		;; The walker crosses the meadow: before each step the screen
		;; under it comes back from its saved bits, then it is drawn at its
		;; new place and the band it walks in is shown. A key ends the walk.
		(= ev (Clone Event))
		(= w (CelWide 100 0 0))
		(= h (CelHigh 100 0 0))
		(= under 0)
		(for ((= x 20)) (<= x 150) ((+= x 2))
			(if under (Graph 8 under))
			(= under (Graph 7 104 x (+ 104 h) (+ x w) 1))
			(DrawCel 100 0 0 x 104 -1)
			(Graph 12 100 0 (+ 108 h) 320 1)
			(Wait 2)
			(breakif (and (GetEvent keyDown ev) (== (ev type?) keyDown)))
		)
		;; Shown when the interpreter ends: the whole play method ran.
		(SetQuitStr "The sample game has ended.")
		(= quitNow 1))
)
