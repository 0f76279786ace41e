;;; The sample game, script 0: one room with a picture and a walker.
;;; Export 0 is the game object the interpreter starts.
(script# 0)

(public sampleGame 0)

(global
	quitNow 3
	lastGlobal 99
)

(instance sampleGame of Game
	(method (play)
		;; On the debug stream first, so a run shows the game started
		;; even when a later call stops it.
		(DbugStr "sample game: play\n")
		(= curRoomNum 100)
		(DrawPic 100)
		;; Cast animation is what normally shows a new picture; this
		;; interpreter has none yet, so the picture window's visual map
		;; goes to the screen at once (Graph 12: show bits).
		(Graph 12 0 0 190 320 1)
		(DrawCel 100 0 0 150 104 -1)
		;; Shown when the interpreter ends: the whole play method ran.
		(SetQuitStr "The sample game has ended.")
		(= quitNow 1))
)
